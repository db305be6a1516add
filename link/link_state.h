#pragma once
// The record through which the panel hands the port, the speed and the payload
// to the transmission and gets the outcome back, and the transmission itself.
#include <cstdint>
#include <functional>
#include <string>

#include "comm_port.h"
#include "price_block.h"

namespace totem {

// Why the last transmission ended as it did; sendOk alone says only yes or no.
enum class SendResult {
    Acknowledged,     // the display accepted the block
    PayloadRefused,   // the payload cannot be sent; the port was not opened
    PortUnavailable,  // the port could not be opened or configured
    NotAcknowledged,  // the display did not answer ACK, or not in time
};

// What crossed the line, as the trace names it.
enum class TraceItem { Enq, Block, Bcc, Eot, Reply };

// One line of a readable trace: "  12 ms → ENQ", "  15 ms ← ACK", the block
// and the BCC in hex.
std::string FormatTrace(std::uint32_t ms, TraceItem item, const std::uint8_t* bytes,
                        std::size_t count);

struct LinkState {
    std::string portName;  // any length: a device path must never be cut short
    std::uint32_t baudRate = 0;
    std::string payload;
    CommHandle hComm = nullptr;
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;
    std::uint8_t sendOk = 0;

    SendResult result = SendResult::NotAcknowledged;
    PayloadCheck payloadCheck = PayloadCheck::Ok;
    PortOpenError portError;

    // When set, sees every write and every reply byte, for the trace.
    std::function<void(TraceItem item, const std::uint8_t* bytes, std::size_t count)> trace;
};

// The one record of the process.
extern LinkState g_linkState;

// The reply window of the display, after each ENQ and each BCC.
inline constexpr std::uint32_t kReplyWindowMs = 300;

// Writes b, then waits one reply window for one byte; 0 when none came.
// `item` names b in the trace: a BCC may have the value of a control byte.
std::uint8_t ExchangeByte(LinkState& link, std::uint8_t b, TraceItem item);

// One complete exchange: ENQ, the block and its BCC once the display is ready,
// one repetition after a NAK, EOT whatever happened. The outcome is in
// link.sendOk (and link.result).
void SendTrame(LinkState& link);
inline void SendTrame() { SendTrame(g_linkState); }

}  // namespace totem
