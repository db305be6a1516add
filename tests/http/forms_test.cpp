// What both services read from a form and from a URL's query, and what a
// client writes: one decoding, "+" a blank as browsers send it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/form.h"
#include "http/query.h"

namespace totem::testing {
namespace {

// "a=…|b=…", or "! the refusal".
std::string Refusal(const std::string& words) { return words; }
// Lets Read below take http::Error as well as plain words: overload resolution on the error's type
// picks the conversion.
std::string Refusal(const http::Error& e) { return platform::Said(e); }

// Flattens either outcome to one string, so a table row needs a single expected text whether the
// input is accepted or refused.
template <class Fields, class Error>
std::string Read(const tl::expected<Fields, Error>& read) {
    if (!read) return "! " + Refusal(read.error());
    std::string out;
    // The bar goes in only once something is written, so {a:1, b:2} gives "a=1|b=2" and no fields
    // give "".
    for (const auto& [k, v] : *read) out += (out.empty() ? "" : "|") + k + "=" + v;
    return out;
}

struct Case {
    std::string text;
    std::string read;
};

TEST(Forms, AreReadFieldByFieldAndRefusedWhole) {
    const std::vector<std::string_view> allowed{"a", "b", "csrf"};
    // An empty piece between two "&" is skipped, and a name without "=" reads as an empty value.
    // %C3 alone is a UTF-8 lead byte with no continuation.
    const Case cases[] = {
        {"a=1&b=x+y%21", "a=1|b=x y!"},
        {"a=%C3%A0+partir&&b=", "a=à partir|b="},
        {"a", "a="},
        {"", ""},
        {"c=1", "! champ inconnu : « c »"},
        {"a=1&a=2", "! « a » est donné deux fois"},
        {"a=%00", "! « a » contient un caractère refusé"},
        {"a=%C3", "! « a » contient un caractère refusé"},
        {"a=%C0%AF", "! « a » contient un caractère refusé"},     // overlong
        {"a=%ED%A0%80", "! « a » contient un caractère refusé"},  // a surrogate
        {"b=ligne%0Aautre", "b=ligne\nautre"},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(http::ParseForm(c.text, allowed)), c.read) << c.text;
}

TEST(HttpQuery, IsDecodedAsAFormAndKnowsItsNames) {
    // In the third row depuis comes out before q although sent after it: fields appear in the
    // Query's iteration order, not the text's.
    const Case cases[] = {
        {"q=Saint+Denis", "q=Saint Denis"},
        {"depuis=2027-01-04T06:00:00%2B01:00", "depuis=2027-01-04T06:00:00+01:00"},
        {"q=%C3%A9t%C3%A9&&depuis=", "depuis=|q=été"},
        {"q", "q="},
        {"", ""},
        {"q=1&etat=x", "! unknown_key paramètre inconnu « etat »"},
        {"d%C3%A9but=1", "! unknown_key paramètre inconnu « début »"},
    };
    for (const auto& c : cases) {
        const auto q = http::ReadQuery(c.text, {"q", "depuis"});
        // Starts as an empty Query and is overwritten in both branches; its string error selects
        // the first Refusal.
        tl::expected<http::Query, std::string> read;
        if (q) {
            read = *q;
        } else {
            EXPECT_EQ(q.error().status, 400) << c.text;
            const auto body = nlohmann::json::parse(q.error().body);
            // Code and message are joined by a blank, as in "unknown_key" + " " + "paramètre
            // inconnu « etat »".
            read = tl::unexpected(body["error"].get<std::string>() + " " +
                                  body["message"].get<std::string>());
        }
        EXPECT_EQ(Read(read), c.read) << c.text;
    }
}

// What a client encodes, the server reads back as it was.
TEST(Forms, WhatIsEncodedReadsBackTheSame) {
    // The values hold the separators "&" and "=", the escape sign "%", a literal "+", a line break
    // and a two-byte UTF-8 letter.
    const std::vector<std::pair<std::string, std::string>> fields{
        {"user", "anne-marie.o_k~"},
        {"password", "a+b c&d=e%f\xc3\xa9"},
        {"reason", "ligne\nautre"},
        {"empty", ""},
    };
    const std::string body = http::FormEncode(fields);
    // No raw "+" may appear either: a blank must leave as %20, a plus as %2B.
    EXPECT_EQ(body.find_first_of(" +\n\xc3"), std::string::npos) << body;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(body.rfind("user=anne-marie.o_k~&password=a%2Bb%20c%26d%3De%25f%C3%A9&", 0), 0u)
        << body;
    const auto form = http::ParseForm(body, {"user", "password", "reason", "empty"});
    // ASSERT, not EXPECT: the loop dereferences form, which is undefined when it holds an error.
    ASSERT_TRUE(form) << form.error().words;
    for (const auto& [name, value] : fields) EXPECT_EQ(http::FormField(*form, name), value) << name;
}

}  // namespace
}  // namespace totem::testing
