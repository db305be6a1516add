// Any words as the command lines of totem-send and totem-sim: read without a
// crash, and whatever is taken is sound (a port is a name or a path, a blank
// sign only on purpose, a delay within a minute); a second reading agrees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/send/send_options.h"
#include "app/cp1252.h"
#include "fuzz_check.h"
#include "link/port_names.h"
#include "sim/sim_options.h"

using namespace totem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The words, separated by zero bytes as in argv.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }

    const ParsedSendOptions send = ParseSendOptions(args);
    FUZZ_CHECK(send.options.has_value() == send.error.empty());
    if (send.options) {
        const SendOptions& o = *send.options;
        FUZZ_CHECK(ComNumber(o.port) || (!o.port.empty() && o.port[0] == '/'));
        const bool anyPrice = std::any_of(o.prices.begin(), o.prices.end(),
                                          [](const auto& p) { return p.has_value(); });
        if (!o.help && !o.version && !o.listPorts)
            FUZZ_CHECK(o.empty != (anyPrice || o.testPrices));
        for (const auto& p : o.prices) {
            if (p) FUZZ_CHECK(Utf8ToCp1252(Cp1252ToUtf8(*p)) == *p);
        }
    }
    FUZZ_CHECK(ParseSendOptions(args).error == send.error);

    const sim::ParsedSimOptions sim = sim::ParseSimOptions(args);
    FUZZ_CHECK(sim.options.has_value() == sim.error.empty());
    if (sim.options) {
        const sim::Script& s = sim.options->script;
        FUZZ_CHECK(sim.options->alias.empty() || ComNumber(sim.options->alias));
        FUZZ_CHECK(s.toEnq.delayMs <= 60000);
        FUZZ_CHECK(!s.toBlocks.empty() && s.toBlocks.size() <= 2);
        for (const auto& r : s.toBlocks) FUZZ_CHECK(r.delayMs == s.toEnq.delayMs);
    }
    FUZZ_CHECK(sim::ParseSimOptions(args).error == sim.error);
    return 0;
}
