// The display's receiver after any noise, with any pauses in it: ENQ is
// answered as a request (or closes a sound block, which is answered ACK all
// the same), and the good block that follows is accepted.
//
// Input: each byte of noise is preceded by a byte of time: up to 127 ms of
// gap, or with the top bit set a long pause. The last byte of an odd input
// picks the pause before the ENQ.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/control_chars.h"
#include "link/price_block.h"
#include "sim/receiver.h"

using namespace totem;
using sim::Event;
using sim::Receiver;

namespace {

std::chrono::milliseconds Gap(std::uint8_t t) {
    return (t & 0x80) != 0 ? Receiver::kResyncPause + std::chrono::milliseconds(1 + (t & 0x7F))
                           : std::chrono::milliseconds(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Receiver r;
    auto at = sim::Clock::now();
    std::size_t i = 0;
    for (; i + 1 < size; i += 2) {
        at += Gap(data[i]);
        if (const auto e = r.Take(data[i + 1], at); e && e->kind == Event::BlockReceived)
            FUZZ_CHECK(e->payload.size() <= Receiver::kLongestBlock);
    }
    if (i < size) at += Gap(data[i]);

    const auto answer = r.Take(ENQ, at);
    FUZZ_CHECK(answer.has_value());
    FUZZ_CHECK(answer->kind == Event::EnqReceived ||
               (answer->kind == Event::BlockReceived && answer->headerOk && answer->bccOk));

    const std::string payload = "81,11172,22213,33334,44465,55596,666";
    const auto block = *BuildBlock(payload);
    for (std::size_t k = 0; k < block.length; ++k) {
        at += std::chrono::milliseconds(8);  // one byte's time at 1200 baud
        FUZZ_CHECK(!r.Take(block.bytes[k], at));
    }
    const auto heard = r.Take(block.bcc, at + std::chrono::milliseconds(8));
    FUZZ_CHECK(heard && heard->kind == Event::BlockReceived);
    FUZZ_CHECK(heard->headerOk && heard->bccOk && heard->payload == payload);
    return 0;
}
