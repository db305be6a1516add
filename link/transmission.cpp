// One exchange with the display. The system is the master: it asks, the
// display answers within its reply window, and the port is closed again
// before SendTrame returns, whatever happened.
#include <optional>

#include "control_chars.h"
#include "link_state.h"

namespace totem {

LinkState g_linkState;

namespace {

// The trace only watches: whatever it does, what goes on the line and the
// outcome stay as they would be without it.
void Trace(LinkState& link, TraceItem item, const std::uint8_t* bytes, std::size_t count) {
    if (!link.trace) return;
    try {
        link.trace(item, bytes, count);
    } catch (...) {
    }
}

void Write(LinkState& link, CommPort* port, TraceItem item, const std::uint8_t* bytes,
           std::size_t count) {
    WritePort(port, bytes, static_cast<std::uint32_t>(count));
    Trace(link, item, bytes, count);
}

// Writes b, then waits one reply window for one byte. `item` names b in the
// trace: a BCC may have the value of a control byte.
std::optional<std::uint8_t> ExchangeByte(LinkState& link, CommPort* port, std::uint8_t b,
                                         TraceItem item) {
    // A byte already queued was sent before the request, so it cannot be the
    // answer to it: a second ACK to ENQ, or a late reply to the exchange
    // before, would otherwise be taken for the display's word on this one.
    DiscardInput(port);
    Write(link, port, item, &b, 1);
    // WritePort has waited for the byte to leave, so the window is the
    // display's own time to answer.
    const Deadline window(kReplyWindowMs);
    std::uint8_t reply = 0;
    if (!ReadPortByte(port, window, &reply)) return std::nullopt;
    Trace(link, TraceItem::Reply, &reply, 1);
    return reply;
}

Diagnosis PortDiagnosis(PortError kind) {
    switch (kind) {
        case PortError::NotFound: return Diagnosis::PortNotFound;
        case PortError::InUse: return Diagnosis::PortInUse;
        case PortError::AccessDenied: return Diagnosis::PortAccessDenied;
        case PortError::NotSerial: return Diagnosis::PortNotSerial;
        case PortError::Settings: return Diagnosis::PortSettings;
        case PortError::IsConsole: return Diagnosis::PortIsConsole;
        case PortError::FolderUnreadable: return Diagnosis::PortsFolderUnreadable;
        case PortError::None:
        case PortError::Other: break;
    }
    return Diagnosis::PortOther;
}

// What the reply to ENQ (or to the last block) says about the failure.
Diagnosis ReplyDiagnosis(std::optional<std::uint8_t> reply, bool toBlock, std::uint8_t* other) {
    if (!reply) return toBlock ? Diagnosis::NoAnswerToBlock : Diagnosis::NoAnswerToEnq;
    if (*reply == NAK) return toBlock ? Diagnosis::BlockRefusedTwice : Diagnosis::NakToEnq;
    *other = *reply;
    return toBlock ? Diagnosis::OtherByteToBlock : Diagnosis::OtherByteToEnq;
}

void RefusePort(LinkState& link, PortOpenError error) {
    link.portError = std::move(error);
    link.result = SendResult::PortUnavailable;
    link.diagnosis = PortDiagnosis(link.portError.kind);
}

}  // namespace

void SendTrame(LinkState& link) {
    link.sendOk = 0;
    link.otherByte = 0;
    link.portError = {};
    link.payloadCheck = CheckPayload(link.payload);
    const auto block = BuildBlock(link.payload);
    if (!block) {
        // Nothing that cannot go out exactly as composed reaches the line.
        link.result = SendResult::PayloadRefused;
        link.diagnosis = link.payloadCheck == PayloadCheck::TooLong
                             ? Diagnosis::PayloadTooLong
                             : Diagnosis::PayloadNotPrintable;
        return;
    }
    if (link.port.error.kind != PortError::None) return RefusePort(link, link.port.error);

    // Every read is bounded by its window either way; only how the wait
    // passes differs.
    const bool sleeping = link.replyWait == ReplyWait::Sleeping;
    PortOpenError error;
    const CommHandle port = OpenCommPort(
        link.port.device, link.baudRate, 7, kEvenParity, kOneStopBit,
        sleeping ? kReadWaitsForOneByte : kReadReturnsAtOnce, sleeping ? kReadWaitsForOneByte : 0,
        sleeping ? kReplyWindowMs : 0, 0, 0, &error);
    if (!port) return RefusePort(link, std::move(error));

    auto reply = ExchangeByte(link, port.get(), ENQ, TraceItem::Enq);
    bool toBlock = false;
    if (reply == ACK) {
        toBlock = true;
        Write(link, port.get(), TraceItem::Block, block->bytes.data(), block->length);
        reply = ExchangeByte(link, port.get(), block->bcc, TraceItem::Bcc);
        if (reply == NAK) {
            // The display refuses a block at most once before we give up.
            Write(link, port.get(), TraceItem::Block, block->bytes.data(), block->length);
            reply = ExchangeByte(link, port.get(), block->bcc, TraceItem::Bcc);
        }
        link.sendOk = reply == ACK ? 1 : 0;
    }

    const std::uint8_t eot = EOT;
    Write(link, port.get(), TraceItem::Eot, &eot, 1);
    link.result = link.sendOk ? SendResult::Acknowledged : SendResult::NotAcknowledged;
    link.diagnosis =
        link.sendOk ? Diagnosis::Acknowledged : ReplyDiagnosis(reply, toBlock, &link.otherByte);
}

}  // namespace totem
