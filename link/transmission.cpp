// One exchange with the display. The system is the master: it asks, the
// display answers within its reply window, and the port is closed again
// before SendTrame returns, whatever happened.
#include "control_chars.h"
#include "link_state.h"

namespace totem {

LinkState g_linkState;

namespace {

void Write(LinkState& link, TraceItem item, const std::uint8_t* bytes, std::size_t count) {
    link.bytesWritten = WritePort(link.hComm, bytes, static_cast<std::uint32_t>(count));
    if (link.trace) link.trace(item, bytes, count);
}

}  // namespace

std::uint8_t ExchangeByte(LinkState& link, std::uint8_t b, TraceItem item) {
    Write(link, item, &b, 1);
    // WritePort has waited for the byte to leave, so the window is the
    // display's own time to answer.
    const Deadline window(kReplyWindowMs);
    link.bytesRead = 0;
    std::uint8_t reply = 0;
    if (ReadPortByte(link.hComm, window, &reply)) {
        link.bytesRead = 1;
        if (link.trace) link.trace(TraceItem::Reply, &reply, 1);
    } else {
        reply = 0;
    }
    return reply;
}

void SendTrame(LinkState& link) {
    link.sendOk = 0;
    link.portError = {};
    link.payloadCheck = CheckPayload(link.payload);
    const auto block = BuildBlock(link.payload);
    if (!block) {
        // Nothing that cannot go out exactly as composed reaches the line.
        link.result = SendResult::PayloadRefused;
        return;
    }

    link.hComm = OpenCommPort(link.portName, link.baudRate, 7, kEvenParity, kOneStopBit,
                              kReadReturnsAtOnce, 0, 0, 0, 0, &link.portError);
    if (link.hComm == nullptr) {
        link.result = SendResult::PortUnavailable;
        return;
    }

    std::uint8_t reply = ExchangeByte(link, ENQ, TraceItem::Enq);
    if (reply == ACK) {
        Write(link, TraceItem::Block, block->bytes.data(), block->length);
        reply = ExchangeByte(link, block->bcc, TraceItem::Bcc);
        if (reply == NAK) {
            // The display refuses a block at most once before we give up.
            Write(link, TraceItem::Block, block->bytes.data(), block->length);
            reply = ExchangeByte(link, block->bcc, TraceItem::Bcc);
        }
        link.sendOk = reply == ACK ? 1 : 0;
    }

    const std::uint8_t eot = EOT;
    Write(link, TraceItem::Eot, &eot, 1);
    CloseCommPort(link.hComm);
    link.hComm = nullptr;
    link.result = link.sendOk ? SendResult::Acknowledged : SendResult::NotAcknowledged;
}

}  // namespace totem
