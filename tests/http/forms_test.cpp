// What both services read from a URL's query and a form, and what a client
// writes: one decoding, "+" a blank as browsers send it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/form.h"
#include "http/query.h"

namespace totem::testing {
namespace {

TEST(HttpQuery, IsDecodedAsAFormAndKnowsItsNames) {
    struct Case {
        std::string query;
        std::string read;  // "a=…|b=…", or "! message"
    };
    const Case cases[] = {
        {"q=Saint+Denis", "q=Saint Denis"},
        {"depuis=2027-01-04T06:00:00%2B01:00", "depuis=2027-01-04T06:00:00+01:00"},
        {"q=%C3%A9t%C3%A9&&depuis=", "depuis=|q=été"},
        {"q", "q="},
        {"", ""},
        {"q=1&etat=x", "! paramètre inconnu « etat »"},
        {"d%C3%A9but=1", "! paramètre inconnu « début »"},
    };
    for (const auto& c : cases) {
        const auto q = http::ReadQuery(c.query, {"q", "depuis"});
        std::string read;
        if (!q) {
            EXPECT_EQ(q.error().status, 400) << c.query;
            const auto body = nlohmann::json::parse(q.error().body);
            EXPECT_EQ(body["error"], "unknown_key") << c.query;
            read = "! " + body["message"].get<std::string>();
        } else {
            for (const auto& [k, v] : *q) read += (read.empty() ? "" : "|") + k + "=" + v;
        }
        EXPECT_EQ(read, c.read) << c.query;
    }
}

// What a client encodes, the server reads back as it was.
TEST(HttpForm, WhatIsEncodedReadsBackTheSame) {
    const std::vector<std::pair<std::string, std::string>> fields{
        {"user", "anne-marie.o_k~"},
        {"password", "a+b c&d=e%f\xc3\xa9"},
        {"reason", "ligne\nautre"},
        {"empty", ""},
    };
    const std::string body = http::FormEncode(fields);
    EXPECT_EQ(body.find_first_of(" +\n\xc3"), std::string::npos) << body;
    EXPECT_EQ(body.rfind("user=anne-marie.o_k~&password=a%2Bb%20c%26d%3De%25f%C3%A9&", 0), 0u)
        << body;
    const auto form = http::ParseForm(body, {"user", "password", "reason", "empty"});
    ASSERT_TRUE(form) << form.error();
    for (const auto& [name, value] : fields) EXPECT_EQ(http::FormField(*form, name), value) << name;
}

}  // namespace
}  // namespace totem::testing
