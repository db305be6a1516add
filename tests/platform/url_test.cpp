// The addresses of the settings (the broker's, the webhook's), split once;
// each border's own schemes and paths are tested with it.
#include "platform/url.h"

#include <gtest/gtest.h>

namespace totem::platform {
namespace {

// Rows that name a fault leave the later fields at their defaults: SplitUrl then gives an error
// and no parts to compare.
TEST(Url, SplitOnceWithItsFaults) {
    struct Case {
        const char* url;
        std::optional<UrlFault> fault;
        const char* scheme = "";
        const char* host = "";
        std::optional<int> port = std::nullopt;
        const char* path = "";
    };
    // The rows sit on the edges of each rule. Ports 0 and 65536 fall just outside 1 to 65535.
    // "[::1]" loses its brackets in the host, a missing port stays empty instead of taking the
    // scheme's usual one, and the path keeps its query and tells "" from "/".
    const Case cases[] = {
        {"mqtt://127.0.0.1:1883", {}, "mqtt", "127.0.0.1", 1883, ""},
        {"mqtts://broker.example:18883/", {}, "mqtts", "broker.example", 18883, "/"},
        {"https://hooks.example.fr/totem", {}, "https", "hooks.example.fr", {}, "/totem"},
        {"http://127.0.0.1:9093/api?x=1", {}, "http", "127.0.0.1", 9093, "/api?x=1"},
        {"mqtt://[::1]:1884", {}, "mqtt", "::1", 1884, ""},
        {"http://[::1]", {}, "http", "::1", {}, ""},
        {"broker.example", UrlFault::NoScheme},
        {"://broker.example", UrlFault::NoScheme},
        {"mqtt://user@host", UrlFault::UserInfo},
        {"https://user:pw@example.fr/", UrlFault::UserInfo},
        {"mqtt://[::1", UrlFault::Ipv6},
        {"mqtt://[::1]x", UrlFault::Ipv6},
        {"mqtt://", UrlFault::Host},
        {"http:///x", UrlFault::Host},
        {"http://a b/", UrlFault::Host},
        {"mqtt://host:", UrlFault::Port},
        {"mqtt://host:0", UrlFault::Port},
        {"mqtt://host:65536", UrlFault::Port},
        {"mqtt://host:18x3", UrlFault::Port},
        {"http://example.fr:80a/", UrlFault::Port},
    };
    for (const auto& c : cases) {
        const auto u = SplitUrl(c.url);
        if (c.fault) {
            ASSERT_FALSE(u) << c.url;
            EXPECT_EQ(u.error(), *c.fault) << c.url;
            // Without this the checks below would read parts from a result that holds only an
            // error.
            continue;
        }
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->scheme, c.scheme) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
    }
    // The caller's words go into the sentence: "du courtier" names the address, and the schemes
    // accepted are joined with "ou".
    EXPECT_EQ(ReadUrl("ftp://broker", "du courtier", {"mqtt", "mqtts"}).error().words,
              "l'adresse du courtier doit commencer par mqtt:// ou mqtts://");
    // The scheme is accepted here, so the message comes from the split's UserInfo fault.
    EXPECT_EQ(ReadUrl("mqtt://u@broker", "du courtier", {"mqtt", "mqtts"}).error().words,
              "l'adresse du courtier ne doit pas contenir d'utilisateur ni de mot de passe");
    // A missing port is no fault for ReadUrl either.
    EXPECT_EQ(ReadUrl("mqtts://broker", "du courtier", {"mqtt", "mqtts"})->host, "broker");
}

}  // namespace
}  // namespace totem::platform
