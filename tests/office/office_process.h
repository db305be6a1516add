#pragma once
// totem-office serve as the tests run it: a private state folder and users
// file, the test's broker, a free loopback port read back from its ready
// file; and a client that keeps its session cookie as a browser does.
#include <httplib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "office/users.h"
#include "tests/fleet/broker.h"

namespace totem::testing {

// The password of every user the tests make: "<name> a un long secret".
inline std::string PasswordOf(const std::string& user) { return user + " a un long secret"; }

class OfficeProcess {
public:
    // `users`: name → role; `extra`: more [office] lines.
    OfficeProcess(const Broker& broker, const std::map<std::string, office::Role>& users,
                  const std::string& extra = {})
        : dir_(dir.Path().string()) {
        std::string text;
        for (const auto& [name, role] : users) {
            const auto hash = office::HashPassword(PasswordOf(name));
            EXPECT_TRUE(hash);
            text += name + ":" + office::RoleName(role) + ":" + hash.value_or("") + "\n";
        }
        WriteFile(dir_ + "/users", text, 0600);
        WriteFile(dir_ + "/office.toml",
                  "[office]\nlisten = \"127.0.0.1:0\"\nstate_dir = \"" + dir_ +
                      "/state\"\nusers_file = \"" + dir_ + "/users\"\n" + extra +
                      "\n[office.mqtt]\nurl = \"" + broker.Url() +
                      "\"\nusername = \"siege\"\npassword_file = \"" +
                      broker.PasswordFile(kHeadOffice) + "\"\n",
                  0644);
        Start();
    }
    ~OfficeProcess() { Stop(); }

    void Start() {
        std::filesystem::remove(dir_ + "/ready");
        child_ = Child({TOTEM_OFFICE, "serve", "--config", dir_ + "/office.toml", "--ready-file",
                        dir_ + "/ready"},
                       Log());
        EXPECT_TRUE(WaitUntil([&] { return Port() != 0 || !child_.Running(); })) << ReadFile(Log());
    }
    int Stop() { return child_.Running() ? child_.Stop(SIGTERM) : 0; }

    // 0 until it listens.
    int Port() const {
        const std::string ready = ReadFile(dir_ + "/ready");
        for (const char* mark : {"http://127.0.0.1:", "https://127.0.0.1:"}) {
            if (ready.rfind(mark, 0) == 0) return std::atoi(ready.c_str() + std::strlen(mark));
        }
        return 0;
    }
    std::string Log() const { return dir_ + "/office.log"; }
    std::string StateDir() const { return dir_ + "/state"; }
    std::string Dir() const { return dir_; }
    bool Running() { return child_.Running(); }

private:
    TempDir dir;
    std::string dir_;
    Child child_;
};

// What a browser does with the session: its cookie kept and sent back, the
// CSRF token of the last session answer at hand.
class WebClient {
public:
    struct Answer {
        int status = 0;
        std::string body;
        std::string setCookie;
        std::string retryAfter;
    };

    explicit WebClient(int port) : WebClient("http://127.0.0.1:" + std::to_string(port)) {}
    // "https://127.0.0.1:PORT" with the authority that signed its certificate.
    explicit WebClient(const std::string& url, const std::string& caFile = {}) : client_(url) {
        client_.set_read_timeout(30, 0);
        if (!caFile.empty()) {
            client_.set_ca_cert_path(caFile.c_str());
            client_.enable_server_certificate_verification(true);
        }
    }

    Answer Get(const std::string& path) { return Take(client_.Get(path, Headers())); }
    // `fields` as a form; the session's CSRF token is added unless `csrf` is
    // given ("" sends none).
    Answer Post(const std::string& path, std::map<std::string, std::string> fields,
                std::optional<std::string> csrf = std::nullopt, const std::string& origin = {}) {
        const std::string token = csrf.value_or(csrf_);
        if (!token.empty()) fields["csrf"] = token;
        std::string body;
        for (const auto& [k, v] : fields)
            body += (body.empty() ? "" : "&") + httplib::detail::encode_query_param(k) + "=" +
                    httplib::detail::encode_query_param(v);
        auto headers = Headers();
        if (!origin.empty()) headers.emplace("Origin", origin);
        return Take(client_.Post(path, headers, body, "application/x-www-form-urlencoded"));
    }
    // The anonymous session, then the login.
    Answer LogIn(const std::string& user, const std::string& password) {
        Get("/api/v1/session");
        return Post("/api/v1/login", {{"user", user}, {"password", password}});
    }
    Answer LogIn(const std::string& user) { return LogIn(user, PasswordOf(user)); }
    // One connection for every request, as a browser keeps it.
    void KeepAlive() { client_.set_keep_alive(true); }
    const std::string& Cookie() const { return cookie_; }
    void SetCookie(std::string c) { cookie_ = std::move(c); }
    const std::string& Csrf() const { return csrf_; }

private:
    httplib::Headers Headers() const {
        httplib::Headers h;
        if (!cookie_.empty()) h.emplace("Cookie", cookie_);
        return h;
    }
    Answer Take(const httplib::Result& r) {
        Answer a;
        if (!r) return a;
        a.status = r->status;
        a.body = r->body;
        a.setCookie = r->get_header_value("Set-Cookie");
        a.retryAfter = r->get_header_value("Retry-After");
        if (!a.setCookie.empty()) cookie_ = a.setCookie.substr(0, a.setCookie.find(';'));
        const auto j = nlohmann::json::parse(a.body, nullptr, false);
        if (j.is_object() && j.contains("csrf") && j["csrf"].is_string()) csrf_ = j["csrf"];
        return a;
    }
    httplib::Client client_;
    std::string cookie_;
    std::string csrf_;
};

}  // namespace totem::testing
