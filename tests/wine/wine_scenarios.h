#pragma once
// The exchanges the Windows link test runs under Wine, one COM port each, so
// that one run of the test covers them all. The Linux driver puts a display
// with the row's script on each port and, once the test has run, checks what
// each display received; the Windows side checks what the sender concluded.
#include <array>
#include <cstdint>

#include "sim/script.h"
#include "tests/dialog_keys.h"

namespace totem::wine {

// What the display must have received, in blocks between ENQ and EOT.
enum class Line { EnqEot, OneBlock, TwoBlocks };

struct Scenario {
    const char* name;  // a GoogleTest name
    const char* port;  // the COM port the row's display sits on
    sim::Script script;
    const char* payload;
    bool sendOk;
    Line line;
};

inline constexpr char kTestPayload[] = "81,11172,22213,33334,44465,55596,666";

// The dialog test sends prices to a plain display on com1: the test prices
// once from the dialog in the test and once from totem.exe itself, then once
// for each key of the table that clicks AFFICHAGE.
inline constexpr char kDialogPort[] = "com1";
inline constexpr int kDialogExchanges = 2 + testing::SendingKeyCases();

// The tools' test sends the test prices to com2 with totem-send.exe, and
// never to the display on com1.
inline constexpr char kToolsPort[] = "com2";
inline constexpr int kToolsExchanges = 2;

// clang-format off
inline const std::array<Scenario, 11> kScenarios{{
    {"Acknowledged", "com1", {}, kTestPayload, true, Line::OneBlock},
    {"AcknowledgedOnCom10", "com10", {}, "34,444", true, Line::OneBlock},
    {"Silence", "com2", {{sim::Reply::Silence}, {}}, kTestPayload, false, Line::EnqEot},
    {"NakToEnq", "com3", {{sim::Reply::Nak}, {}}, kTestPayload, false, Line::EnqEot},
    {"NakThenAck", "com4", {{}, {{sim::Reply::Nak}}}, kTestPayload, true, Line::TwoBlocks},
    {"NakTwice", "com5", {{}, {{sim::Reply::Nak}, {sim::Reply::Nak}}}, kTestPayload, false,
     Line::TwoBlocks},
    {"OtherByteAfterBcc", "com6", {{}, {{sim::Reply::Byte, 0x41}}}, kTestPayload, false,
     Line::OneBlock},
    // The reply window is 300 ms: an ACK after 150 ms is in time, one after
    // 450 ms is not, and the sender gives up without a block. 150 ms either
    // side leaves room for a loaded machine.
    {"AckInTime", "com7", {{sim::Reply::Ack, 0, 150}, {}}, kTestPayload, true, Line::OneBlock},
    {"AckTooLate", "com8", {{sim::Reply::Ack, 0, 450}, {}}, kTestPayload, false, Line::EnqEot},
    // The second ACK to ENQ was queued before the BCC went out: no reply to it.
    {"AckAckThenNakTwice", "com11",
     {{sim::Reply::Ack, 0, 0, 2}, {{sim::Reply::Nak}, {sim::Reply::Nak}}}, kTestPayload, false,
     Line::TwoBlocks},
    // The 4-byte block, whose BCC is 0x00, goes out like any other.
    {"EmptyPayload", "com9", {}, "", true, Line::OneBlock},
}};
// clang-format on

}  // namespace totem::wine
