#pragma once
// The record through which the panel hands the port, the speed and the payload
// to the transmission and gets the outcome back, and the transmission itself.
#include <cstdint>
#include <functional>
#include <string>

#include "comm_port.h"
#include "port_names.h"
#include "price_block.h"

namespace totem {

// Why the last transmission ended as it did; sendOk alone says only yes or no.
enum class SendResult {
    Acknowledged,     // the display accepted the block
    PayloadRefused,   // the payload cannot be sent; the port was not opened
    PortUnavailable,  // the port could not be opened or configured
    NotAcknowledged,  // the display did not answer ACK, or not in time
};

// Why, in words a user can act on. Set by the same exchange as sendOk.
enum class Diagnosis {
    Acknowledged,
    NoAnswerToEnq,
    NakToEnq,
    OtherByteToEnq,  // otherByte says which
    NoAnswerToBlock,
    BlockRefusedTwice,
    OtherByteToBlock,  // otherByte says which
    PayloadTooLong,
    PayloadNotPrintable,
    PortNotFound,
    PortInUse,
    PortAccessDenied,
    PortNotSerial,
    PortSettings,
    PortIsConsole,
    PortsFolderUnreadable,
    PortOther,
};

// How the transmission waits for each reply, chosen by whoever owns the
// record. On Linux both sleep in poll(); on Windows they differ.
enum class ReplyWait {
    // Reads that return at once, asked again until the window closes: the
    // dialog's wait, which sees a reply the moment the driver has it.
    Polling,
    // One read that sleeps until a byte comes or the window closes: the
    // agent's workers, which must not keep a core busy per display.
    Sleeping,
};

// What crossed the line, as the trace names it.
enum class TraceItem { Enq, Block, Bcc, Eot, Reply };

// One line of a readable trace: "  12 ms → ENQ", "  15 ms ← ACK", the block
// and the BCC in hex.
std::string FormatTrace(std::uint32_t ms, TraceItem item, const std::uint8_t* bytes,
                        std::size_t count);

struct LinkState {
    std::string portName;  // any length: a device path must never be cut short
    // portName resolved by the caller (ResolvePortName), on its own thread;
    // the device the transmission opens.
    PortPath port;
    std::uint32_t baudRate = 0;
    std::string payload;
    std::uint8_t sendOk = 0;
    ReplyWait replyWait = ReplyWait::Polling;

    SendResult result = SendResult::NotAcknowledged;
    Diagnosis diagnosis = Diagnosis::NoAnswerToEnq;
    std::uint8_t otherByte = 0;  // the unexpected reply, for the Other... diagnoses
    PayloadCheck payloadCheck = PayloadCheck::Ok;
    PortOpenError portError;

    // When set, sees every write and every reply byte, for the trace.
    std::function<void(TraceItem item, const std::uint8_t* bytes, std::size_t count)> trace;
};

// The dialog's record, the one the window shells hand to their panel. Every
// other caller owns its own.
extern LinkState g_linkState;

// A short French sentence for the user ("l'afficheur a refusé le bloc deux
// fois"), naming the unexpected byte in hex where there is one.
std::string DiagnosisMessage(const LinkState& link);

// A stable ASCII name ("no_answer_to_enq") for journals and APIs.
const char* DiagnosisCode(Diagnosis diagnosis);

// The reply window of the display, after each ENQ and each BCC.
inline constexpr std::uint32_t kReplyWindowMs = 300;

// One complete exchange with link.port.device: ENQ, the block and its BCC
// once the display is ready, one repetition after a NAK, EOT whatever
// happened. The outcome is in link.sendOk (and link.result, link.diagnosis).
void SendTrame(LinkState& link);

}  // namespace totem
