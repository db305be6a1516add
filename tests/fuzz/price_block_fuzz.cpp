// Any text as a payload: the block is built exactly when the payload can go
// out unchanged, holds it between the fixed header and ETX with the right BCC,
// and the display reads back the same payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "link/control_chars.h"
#include "link/price_block.h"
#include "sim/receiver.h"

using namespace totem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const bool printable =
        std::all_of(data, data + size, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; });
    const PayloadCheck check = CheckPayload(payload);
    FUZZ_CHECK((check == PayloadCheck::Ok) == (size <= kMaxPayload && printable));
    FUZZ_CHECK(check != PayloadCheck::TooLong || size > kMaxPayload);

    const auto block = BuildBlock(payload);
    FUZZ_CHECK(block.has_value() == (check == PayloadCheck::Ok));
    if (!block) return 0;
    const auto& b = block->bytes;
    FUZZ_CHECK(block->length == size + 4);
    FUZZ_CHECK(b[0] == STX && b[1] == '3' && b[2] == '0' && b[size + 3] == ETX);
    FUZZ_CHECK(std::equal(data, data + size, b.begin() + 3));
    FUZZ_CHECK(std::all_of(b.begin() + static_cast<std::ptrdiff_t>(block->length), b.end(),
                           [](std::uint8_t x) { return x == 0; }));
    FUZZ_CHECK(block->bcc == Xor(b.data() + 1, block->length - 1));

    sim::Receiver display;
    const auto at = sim::Clock::now();
    for (std::size_t i = 0; i < block->length; ++i) FUZZ_CHECK(!display.Take(b[i], at));
    const auto heard = display.Take(block->bcc, at);
    FUZZ_CHECK(heard && heard->kind == sim::Event::BlockReceived);
    FUZZ_CHECK(heard->headerOk && heard->bccOk && heard->payload == payload);
    return 0;
}
