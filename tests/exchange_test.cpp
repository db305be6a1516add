// Whole exchanges with a simulated display over a real pseudo-terminal: what
// the display received, byte for byte, and the outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "link/link_state.h"
#include "sim_fixture.h"

namespace totem {
namespace {

using sim::Reply;
using testing::kInTimeMs;
using testing::kLateMs;
using testing::kTestPayload;
using testing::Line;
using testing::SimulatedDisplay;

// A row pairs what the display is told to answer with what both ends must hold afterwards. Rows
// are filled by position, so a new field belongs at the end with a default, as otherByte has, or
// the existing rows shift.
struct Scenario {
    const char* name;
    sim::Script script;
    std::string payload;
    std::vector<std::uint8_t> line;  // what the display must have received
    std::uint8_t sendOk;
    // Counted on the display's side, so it can differ from sendOk: in LateAckToBlock the display
    // acknowledges one block, yet the sender has stopped waiting and reports 0.
    std::size_t accepted;  // blocks the display acknowledged
    Diagnosis diagnosis;
    std::uint8_t otherByte = 0;
};

// Test names already say which case failed; no byte dumps.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

// A script holds the answer to ENQ, then the list of answers to successive blocks. Whatever is
// left empty gets the display's normal answer: in NakThenAck the list has one NAK, so the repeated
// block is acknowledged.
std::vector<Scenario> Scenarios() {
    using D = Diagnosis;
    const std::string p = kTestPayload;
    // The scenarios leave three shapes on the line, and each of them ends with EOT, failures
    // included. Only a NAK to the first block leads to `twice`; any failure at ENQ leads to
    // `refused`, where no block is sent.
    const auto full = Line(p).Enq().Block().Eot().Bytes();
    const auto twice = Line(p).Enq().Block().Block().Eot().Bytes();
    const auto refused = Line(p).Enq().Eot().Bytes();
    const Reply inTime{Reply::Normal, 0, kInTimeMs};
    return {
        {"AckAck", {}, p, full, 1, 1, D::Acknowledged},
        {"NakThenAck", {{}, {{Reply::Nak}}}, p, twice, 1, 1, D::Acknowledged},
        {"NakTwiceSendsTheBlockExactlyTwice",
         {{}, {{Reply::Nak}, {Reply::Nak}}},
         p,
         twice,
         0,
         0,
         D::BlockRefusedTwice},
        {"NakThenSilence",
         {{}, {{Reply::Nak}, {Reply::Silence}}},
         p,
         twice,
         0,
         0,
         D::NoAnswerToBlock},
        // The second ACK was there before the block: it is no answer to it.
        {"AckAckToEnqThenNakTwice",
         {{Reply::Ack, 0, 0, 2}, {{Reply::Nak}, {Reply::Nak}}},
         p,
         twice,
         0,
         0,
         D::BlockRefusedTwice},
        {"NakToEnq", {{Reply::Nak}, {}}, p, refused, 0, 0, D::NakToEnq},
        {"SilenceAfterEnq", {{Reply::Silence}, {}}, p, refused, 0, 0, D::NoAnswerToEnq},
        {"UnexpectedByteToEnq", {{Reply::Byte, 'A'}, {}}, p, refused, 0, 0, D::OtherByteToEnq, 'A'},
        // A zero byte is a reply, not the lack of one.
        {"ZeroByteToEnq", {{Reply::Byte, 0x00}, {}}, p, refused, 0, 0, D::OtherByteToEnq, 0x00},
        {"UnexpectedByteToBlockIsNotRepeated",
         {{}, {{Reply::Byte, 0x3F}}},
         p,
         full,
         0,
         0,
         D::OtherByteToBlock,
         0x3F},
        {"SilenceAfterBlock", {{}, {{Reply::Silence}}}, p, full, 0, 0, D::NoAnswerToBlock},
        {"RepliesInTime", {inTime, {inTime}}, p, full, 1, 1, D::Acknowledged},
        {"LateReplyToEnq", {{Reply::Normal, 0, kLateMs}, {}}, p, refused, 0, 0, D::NoAnswerToEnq},
        {"LateAckToBlock", {{}, {{Reply::Ack, 0, kLateMs}}}, p, full, 0, 1, D::NoAnswerToBlock},
        {"EmptyPayloadStillExchanged",
         {},
         "",
         Line("").Enq().Block().Eot().Bytes(),
         1,
         1,
         D::Acknowledged},
    };
}

// Each scenario runs with a display and a link of its own, so no bytes or replies carry over from
// one row to the next.
class Exchange : public ::testing::TestWithParam<Scenario> {};

TEST_P(Exchange, DisplayReceivesExactlyTheseBytes) {
    const Scenario& s = GetParam();
    SimulatedDisplay display(s.script);
    ASSERT_TRUE(display.Started());
    LinkState link = testing::LinkTo(display.DevicePath(), s.payload);

    SendTrame(link);

    // The display reads at its own pace, so SendTrame may return before EOT has been taken in.
    // Comparing the bytes without this wait could find the line one byte short.
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), s.line);
    EXPECT_EQ(link.sendOk, s.sendOk);
    // Two results are enough here because every payload in the table can be sent; PayloadRefused
    // has its own test below.
    EXPECT_EQ(link.result, s.sendOk ? SendResult::Acknowledged : SendResult::NotAcknowledged);
    EXPECT_EQ(display.Accepted().size(), s.accepted);
    // Compared as text so that a failure prints the code rather than an enum number.
    EXPECT_EQ(DiagnosisCode(link.diagnosis), std::string(DiagnosisCode(s.diagnosis)));
    // Zero is expected both when no stray byte came and in ZeroByteToEnq, so only the diagnosis
    // tells those two apart.
    EXPECT_EQ(link.otherByte, s.otherByte);
}

// The row's name becomes part of the test name: it must be unique and hold only letters, digits or
// underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Scenarios, Exchange, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

// When the sender wrote ENQ and EOT, on its own clock.
struct EnqToEot {
    // A steady clock, so that a change of the system time cannot stretch or shrink the gap. An
    // item that was never traced leaves its time at the clock's epoch.
    std::chrono::steady_clock::time_point enq, eot;
    std::chrono::milliseconds Gap() const {
        // The cast drops the fraction: a gap of 299.9 ms counts as 299.
        return std::chrono::duration_cast<std::chrono::milliseconds>(eot - enq);
    }
};

// Takes both times from the trace callback, inside SendTrame, so opening the port before ENQ and
// any work after EOT stay out of the gap.
EnqToEot TimedExchange(LinkState& link) {
    EnqToEot t;
    link.trace = [&t](TraceItem item, const std::uint8_t*, std::size_t) {
        if (item == TraceItem::Enq) t.enq = std::chrono::steady_clock::now();
        if (item == TraceItem::Eot) t.eot = std::chrono::steady_clock::now();
    };
    SendTrame(link);
    // The callback refers to the local `t`. Left in place, it would write to a dead variable at
    // the next SendTrame on this link.
    link.trace = nullptr;
    return t;
}

TEST(ExchangeTiming, SilenceClosesTheExchangeAfterOneReplyWindow) {
    SimulatedDisplay display({{Reply::Silence}, {}});
    ASSERT_TRUE(display.Started());
    LinkState link = testing::LinkTo(display.DevicePath(), kTestPayload);
    const EnqToEot t = TimedExchange(link);
    // The window opens once ENQ has left and is never cut short (the clock
    // counts whole milliseconds); three windows would be a hang.
    EXPECT_GE(t.Gap().count(), 299);
    // Leaves about 600 ms above one window for a slow machine.
    EXPECT_LT(t.Gap().count(), 900);
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), Line(kTestPayload).Enq().Eot().Bytes());
}

TEST(ExchangeTiming, HangUpEndsTheWaitAtOnce) {
    SimulatedDisplay display({{Reply::HangUp}, {}});
    ASSERT_TRUE(display.Started());
    LinkState link = testing::LinkTo(display.DevicePath(), kTestPayload);
    const EnqToEot t = TimedExchange(link);
    EXPECT_EQ(link.sendOk, 0);
    EXPECT_EQ(link.diagnosis, Diagnosis::NoAnswerToEnq);
    // The line is gone: the reply window is not waited out.
    EXPECT_LT(t.Gap().count(), kReplyWindowMs - kInTimeMs);
    // No wait for EOT here: the display hung up on ENQ, so that one byte is all it can have
    // received.
    EXPECT_EQ(display.ReceivedBytes(), std::vector<std::uint8_t>{ENQ});
}

// The refused payloads share one display whose record is not cleared, so a byte leaked by any of
// them would show up in the final comparison.
TEST(ExchangeRefusal, NothingReachesTheLineForAPayloadThatCannotBeSent) {
    SimulatedDisplay display;
    ASSERT_TRUE(display.Started());
    // One payload is too long, one holds a byte beyond ASCII, and one holds 0x03, which is ETX and
    // would end the block early.
    for (const std::string& payload :
         {std::string(46, '1'), std::string("81,5\xE9"), std::string("8\x03")}) {
        LinkState link = testing::LinkTo(display.DevicePath(), payload);
        // Set to success beforehand, so that the 0 checked below proves SendTrame wrote it.
        link.sendOk = 1;
        SendTrame(link);
        EXPECT_EQ(link.sendOk, 0);
        EXPECT_EQ(link.result, SendResult::PayloadRefused);
        EXPECT_EQ(link.diagnosis, payload.size() > kMaxPayload ? Diagnosis::PayloadTooLong
                                                               : Diagnosis::PayloadNotPrintable);
    }
    // One exchange that may go out: the display must have received it alone.
    LinkState link = testing::LinkTo(display.DevicePath(), "34,444");
    SendTrame(link);
    // The refused payloads sent no EOT, so the one awaited can only belong to this exchange.
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    EXPECT_EQ(display.ReceivedBytes(), Line("34,444").Enq().Block().Eot().Bytes());
}

TEST(ExchangeDiagnosis, EachCaseHasItsOwnCodeAndSentence) {
    std::set<std::string> codes;
    std::set<std::string> sentences;
    LinkState link;
    // Both diagnoses about a stray byte get this same value, so their sentences must differ in
    // wording and not just in the byte.
    link.otherByte = 0x3F;
    // The loop relies on the values running from 0 without gaps and on PortOther being the last;
    // one added after it would go unchecked.
    const int last = static_cast<int>(Diagnosis::PortOther);
    for (int d = 0; d <= last; ++d) {
        link.diagnosis = static_cast<Diagnosis>(d);
        const std::string code = DiagnosisCode(link.diagnosis);
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << code;
        // insert() reports false for a text already in the set, which is how two diagnoses sharing
        // a code or a sentence are caught.
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_TRUE(sentences.insert(DiagnosisMessage(link)).second) << code;
    }
    link.diagnosis = Diagnosis::OtherByteToEnq;
    EXPECT_NE(DiagnosisMessage(link).find("0x3F"), std::string::npos) << DiagnosisMessage(link);
    link.diagnosis = Diagnosis::PayloadTooLong;
    link.payload = std::string(46, '1');
    EXPECT_NE(DiagnosisMessage(link).find("46 octets"), std::string::npos);
}

TEST(ExchangeTrace, SeesEveryByteInLineOrder) {
    // Only the first block is refused, so the trace shows the block, its BCC and a reply twice
    // over.
    SimulatedDisplay display({{}, {{Reply::Nak}}});
    ASSERT_TRUE(display.Started());
    LinkState link = testing::LinkTo(display.DevicePath(), "34,444");
    std::vector<TraceItem> items;
    std::vector<std::uint8_t> sent;
    link.trace = [&](TraceItem item, const std::uint8_t* bytes, std::size_t n) {
        items.push_back(item);
        // Replies travel the other way. Leaving them out makes `sent` comparable with what the
        // display received.
        if (item != TraceItem::Reply) sent.insert(sent.end(), bytes, bytes + n);
    };
    SendTrame(link);
    ASSERT_TRUE(display.WaitForEot(std::chrono::seconds(2)));
    using T = TraceItem;
    EXPECT_EQ(items, (std::vector<T>{T::Enq, T::Reply, T::Block, T::Bcc, T::Reply, T::Block, T::Bcc,
                                     T::Reply, T::Eot}));
    EXPECT_EQ(sent, display.ReceivedBytes());
    // STX, the header "30", the text "34,444" and ETX. The BCC is absent because it is traced as
    // an item of its own.
    const std::uint8_t block[] = {0x02, 0x33, 0x30, 0x33, 0x34, 0x2C, 0x34, 0x34, 0x34, 0x03};
    EXPECT_EQ(FormatTrace(12, T::Enq, &ENQ, 1), "  12 ms → ENQ");
    EXPECT_EQ(FormatTrace(3, T::Reply, &ACK, 1), "   3 ms ← ACK");
    EXPECT_EQ(FormatTrace(40, T::Block, block, sizeof block),
              "  40 ms → bloc 02 33 30 33 34 2C 34 34 34 03");
    // A BCC that happens to equal a control byte is still shown as a BCC.
    EXPECT_EQ(FormatTrace(41, T::Bcc, &STX, 1), "  41 ms → BCC 02");
    // A reply that is no known control byte is shown as bare hex; the four-digit time also fills
    // the column that shorter times are padded to.
    const std::uint8_t stray = 0x41;
    EXPECT_EQ(FormatTrace(1200, T::Reply, &stray, 1), "1200 ms ← 41");
}

}  // namespace
}  // namespace totem
