// The header-only libraries under mingw: the settings file's TOML, the API's
// JSON, the results' tl::expected, and Boost.Beast's HTTP over Asio's
// Windows sockets, between two threads of this process on loopback.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tl/expected.hpp>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Turns the outcomes into one result: the port, a fixed message when it is missing, or the
// parser's own description.
tl::expected<std::string, std::string> PortOf(const std::string& settings) {
    try {
        const toml::table t = toml::parse(settings);
        // Looking up a missing table or key gives an empty node instead of throwing, and value is
        // empty too when the type is not a string, so one test covers all these cases.
        if (const auto port = t["display"]["port"].value<std::string>()) return *port;
        return tl::unexpected(std::string("no display.port"));
    } catch (const toml::parse_error& e) {
        // Copied into a string because the description belongs to the exception, which ends with
        // this block.
        return tl::unexpected(std::string(e.description()));
    }
}

TEST(Headers, TomlSettingsAndJsonBodies) {
    EXPECT_EQ(PortOf("[display]\nport = \"com2\"\n"), "com2");
    EXPECT_EQ(PortOf("[display]\nspeed = 1200\n").error(), "no display.port");
    EXPECT_FALSE(PortOf("[display\n").has_value());

    const auto body = nlohmann::json::parse(R"({"prices": {"SP98": "1.859"}, "at": null})");
    EXPECT_EQ(body.at("prices").at("SP98").get<std::string>(), "1.859");
    EXPECT_TRUE(body.at("at").is_null());
    // accept only says whether the text is valid JSON; parse would throw on this cut one.
    EXPECT_FALSE(nlohmann::json::accept("{\"prices\": "));
}

TEST(Headers, BeastRequestAndResponseOverLoopback) {
    asio::io_context io;
    // Port 0 lets the system choose a free one, read back below for the client. The acceptor
    // listens from here on, so the client may connect before the server thread reaches accept.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();

    std::string seenTarget;
    std::thread server([&] {
        asio::ip::tcp::socket peer = acceptor.accept();
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(peer, buffer, request);
        // target is a view into the request, which ends with this thread, so it is copied. The
        // main thread reads the copy only after join, which is why no lock is needed.
        seenTarget = std::string(request.target());
        http::response<http::string_body> response(http::status::created, request.version());
        response.set(http::field::location, "/api/v1/sets/1");
        response.body() = R"({"id":1})";
        // Sets Content-Length from the body, here 8 bytes, so it must come after the body is set.
        // The client then knows where the response ends without waiting for the connection to
        // close.
        response.prepare_payload();
        http::write(peer, response);
    });

    asio::ip::tcp::socket client(io);
    client.connect({asio::ip::make_address("127.0.0.1"), port});
    // 11 is how Beast writes HTTP/1.1; the server copies the version into its response.
    http::request<http::string_body> request(http::verb::post, "/api/v1/sets", 11);
    request.set(http::field::host, "127.0.0.1");
    request.body() = R"({"prices":{}})";
    // Without the length, the server would take this POST as having no body.
    request.prepare_payload();
    http::write(client, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(client, buffer, response);
    server.join();

    EXPECT_EQ(seenTarget, "/api/v1/sets");
    EXPECT_EQ(response.result(), http::status::created);
    EXPECT_EQ(response[http::field::location], "/api/v1/sets/1");
    EXPECT_EQ(response.body(), R"({"id":1})");
}

}  // namespace
