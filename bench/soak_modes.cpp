#include "soak_modes.h"

#include <array>

#include "link/control_chars.h"

namespace totem::soak {

namespace {

using sim::Reply;

constexpr std::uint8_t XOFF = 0x13;

int Uniform(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Well inside the 300 ms window, or well past it: between the two, the
// sender's and the display's clocks would both be right.
std::uint32_t InTime(std::mt19937_64& rng) {
    return static_cast<std::uint32_t>(Uniform(rng, 0, 200));
}
std::uint32_t Late(std::mt19937_64& rng) {
    return static_cast<std::uint32_t>(Uniform(rng, 400, 600));
}

// Any byte the sender must not take for ACK or NAK.
std::uint8_t OtherByte(std::mt19937_64& rng) {
    for (;;) {
        const auto b = static_cast<std::uint8_t>(Uniform(rng, 0, 255));
        if (b != ACK && b != NAK) return b;
    }
}

Reply Answer(Reply::Kind kind, std::uint32_t delayMs, std::uint8_t byte = 0) {
    Reply r;
    r.kind = kind;
    r.delayMs = delayMs;
    r.byte = byte;
    return r;
}

std::string Ms(std::uint32_t ms) { return " " + std::to_string(ms) + " ms"; }

}  // namespace

// The display as it should be, and as it refuses.
Step Accepting(std::uint32_t d) {
    return {{Answer(Reply::Normal, d), {Answer(Reply::Normal, d)}}, true};
}
Step Refusing(std::mt19937_64& rng, std::uint32_t d) {
    if (Uniform(rng, 0, 1) == 0) return {{Answer(Reply::Silence, 0), {}}};
    return {{Answer(Reply::Normal, d), {Answer(Reply::Nak, d), Answer(Reply::Nak, d)}}};
}

Mode DrawMode(std::mt19937_64& rng) {
    Mode m;
    const std::uint32_t d = InTime(rng);
    switch (Uniform(rng, 0, 14)) {
        case 0:
        case 1:
            m.name = "ack-ack" + Ms(d);
            m.steps = {Accepting(d)};
            break;
        case 2:
            m.name = "nak-once";
            m.steps = {
                {{Answer(Reply::Normal, d), {Answer(Reply::Nak, d), Answer(Reply::Ack, d)}}, true}};
            break;
        case 3:
            m.name = "nak-twice";
            m.steps = {
                {{Answer(Reply::Normal, d), {Answer(Reply::Nak, d), Answer(Reply::Nak, d)}}}};
            break;
        case 4:
            m.name = "nak-to-enq";
            m.steps = {{{Answer(Reply::Nak, d), {}}}};
            break;
        case 5:
            m.name = "silence-to-enq";
            m.steps = {{{Answer(Reply::Silence, 0), {}}}};
            break;
        case 6:
            m.name = "silence-to-block";
            m.steps = {{{Answer(Reply::Normal, d), {Answer(Reply::Silence, 0)}}}};
            break;
        case 7: {
            const std::uint8_t b = OtherByte(rng);
            m.name = "other-byte-to-enq " + std::to_string(b);
            m.steps = {{{Answer(Reply::Byte, d, b), {}}}};
            break;
        }
        case 8: {
            const std::uint8_t b = OtherByte(rng);
            m.name = "other-byte-to-block " + std::to_string(b);
            m.steps = {{{Answer(Reply::Normal, d), {Answer(Reply::Byte, d, b)}}}};
            break;
        }
        case 9:
        case 10: {
            // The late ACK is still queued when the next exchange starts: it
            // must not be taken for the next display's answer.
            const std::uint32_t late = Late(rng);
            const bool toEnq = Uniform(rng, 0, 1) == 0;
            const Step next = Uniform(rng, 0, 2) == 0 ? Accepting(d) : Refusing(rng, d);
            m.name = std::string(toEnq ? "late-ack-to-enq" : "late-ack-to-block") + Ms(late) +
                     (next.acceptsInTime ? ", then ack-ack" : ", then a refusal");
            Step first{{Answer(Reply::Ack, late), {}}};
            if (!toEnq)
                first = {{Answer(Reply::Normal, d), {Answer(Reply::Ack, late)}}, false, true};
            m.steps = {first, next};
            m.settleMs = late + 100;
            break;
        }
        case 11:
            m.name = "hang-up";
            m.steps = {{{Answer(Reply::HangUp, d), {}}, false, false, true}};
            break;
        case 12: {
            // The second ACK is queued before the block goes out: it must not
            // be taken for the display's answer to the block it refuses.
            m.name = "ack-twice-then-nak-twice";
            Reply twice = Answer(Reply::Ack, d);
            twice.times = 2;
            m.steps = {{{twice, {Answer(Reply::Nak, d), Answer(Reply::Nak, d)}}}};
            break;
        }
        default:
            // Software flow control left on, an XOFF would stop every later
            // exchange on the way out.
            m.name = "xoff-to-enq, then ack-ack";
            m.steps = {{{Answer(Reply::Byte, d, XOFF), {}}}, Accepting(d)};
            m.settleMs = d + 50;
            break;
    }
    return m;
}

std::vector<std::string> DrawPrices(std::mt19937_64& rng) {
    static constexpr std::array<const char*, 6> kOptions{"--sp98", "--sp95", "--super",
                                                         "--go",   "--gpl",  "--go-froid"};
    if (Uniform(rng, 0, 19) == 0) return {"--empty"};
    if (Uniform(rng, 0, 9) == 0) return {"--test-prices"};
    std::vector<std::string> args;
    for (const char* option : kOptions) {
        if (Uniform(rng, 0, 2) == 0) continue;
        std::string price =
            std::to_string(Uniform(rng, 0, 9)) + "," + std::to_string(Uniform(rng, 0, 999));
        // Now and then any printable text: the line carries it as it is.
        if (Uniform(rng, 0, 9) == 0) {
            price.clear();
            for (int i = Uniform(rng, 1, 5); i > 0; --i)
                price += static_cast<char>(Uniform(rng, 0x20, 0x7E));
        }
        args.push_back(std::string(option) + "=" + price);
    }
    // totem-send wants a price, or --empty said outright; the soak is about
    // the line, so any text goes past the display's format check.
    if (args.empty()) args.push_back("--empty");
    args.push_back("--force");
    return args;
}

}  // namespace totem::soak
