/*
 * Runs pairs of Host and Origin values through CheckOwnPage and compares whether it gives a value
 * with what the table expects. A request passes when its host is loopback or absent and its origin
 * is absent or names that same host and port.
 */
#include "agent/web/browser_guard.h"

#include <gtest/gtest.h>

namespace totem::web {
namespace {

struct Case {
    const char* name;
    const char* host;
    const char* origin;
    bool allowed;
};

class ForeignPage : public ::testing::TestWithParam<Case> {};

TEST_P(ForeignPage, OnlyTheAgentsOwnPageAndProgramsGetThrough) {
    const Case& c = GetParam();
    EXPECT_EQ(CheckOwnPage(c.host, c.origin).has_value(), c.allowed);
}

// Both conditions are needed. Port 8000 against 8421 fails on the origin alone, while
// pirate.example agrees with its own origin and fails on the host. LOCALHOST matches localhost, so
// case does not count. An address must be read whole: 127.0.0.1.pirate.example only begins like
// loopback, and 256 is over the 255 a part can hold.
INSTANTIATE_TEST_SUITE_P(
    Requests, ForeignPage,
    ::testing::Values(
        Case{"program_without_origin", "127.0.0.1:8421", "", true},
        Case{"own_page", "127.0.0.1:8421", "http://127.0.0.1:8421", true},
        Case{"own_page_by_name", "localhost:8421", "http://LOCALHOST:8421", true},
        Case{"own_page_ipv6", "[::1]:8421", "http://[::1]:8421", true},
        Case{"other_loopback_address", "127.1.2.3", "", true}, Case{"no_host_header", "", "", true},
        Case{"other_site", "127.0.0.1:8421", "https://exemple.fr", false},
        Case{"same_host_other_port", "127.0.0.1:8421", "http://127.0.0.1:8000", false},
        Case{"sandboxed_page", "127.0.0.1:8421", "null", false},
        Case{"origin_without_host", "", "http://127.0.0.1:8421", false},
        // A name of the other site's own, pointed at 127.0.0.1.
        Case{"rebound_name", "pirate.example:8421", "http://pirate.example:8421", false},
        Case{"rebound_name_from_a_program", "pirate.example:8421", "", false},
        Case{"lookalike_address", "127.0.0.1.pirate.example", "", false},
        Case{"not_loopback", "192.168.1.10:8421", "", false},
        Case{"bad_port", "127.0.0.1:84x1", "", false},
        Case{"address_out_of_range", "127.0.0.256", "", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace totem::web
