#pragma once
// Who is logged in to the page: a session per login, named by a random id
// the browser keeps in a cookie, with its own random CSRF token that every
// form carries back. Sessions end after a while without a request and after
// a longer while in all; a login replaces the session it came from, so an id
// planted before it is worth nothing after. Before a login there is no
// session: the login form's token comes with a cookie of its own, signed
// by this process and good for a while, that nothing is kept for, so
// visitors without a password cost no memory and push no session out.
// Thread-safe; the time is passed in.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "office/roles.h"

namespace totem::office {

struct SessionSettings {
    std::chrono::seconds idle{std::chrono::minutes(30)};
    std::chrono::seconds lifetime{std::chrono::hours(12)};
    // The login form's token: long enough to type a password.
    std::chrono::seconds loginToken{std::chrono::minutes(15)};
    // Past this many logins, the one idle longest goes: the memory stays
    // bounded.
    std::size_t most = 10'000;
};

struct SessionView {
    std::string id;
    std::string csrf;
    std::string user;
    Role role = Role::Lecture;
};

// The login form's token and the value of the cookie it goes with.
struct LoginToken {
    std::string csrf;
    std::string cookie;
    std::chrono::seconds lifetime;
};

// 32 random bytes in hex: a session id, a CSRF token.
std::string RandomToken();
// Equal, in a time that does not tell how much of them is.
bool SameToken(std::string_view a, std::string_view b);

class Sessions {
public:
    using Clock = std::chrono::steady_clock;
    explicit Sessions(SessionSettings settings = {});

    LoginToken IssueLoginToken(Clock::time_point now) const;
    // Whether a login form's token goes with the cookie it came with, and
    // that cookie is one this process signed and is still good.
    bool CheckLoginToken(std::string_view cookie, std::string_view csrf,
                         Clock::time_point now) const;
    // The session, when it exists and has not expired; its idle time starts
    // again.
    std::optional<SessionView> Find(std::string_view id, Clock::time_point now);
    // Ends `previous` (if any) and opens a new session for `user`.
    SessionView LogIn(std::string_view previous, const std::string& user, Role role,
                      Clock::time_point now);
    void LogOut(std::string_view id);
    // The users file changed: sessions of users it no longer has end; the
    // others take their role as it is now. `roleOf` gives nullopt for a user
    // no longer there.
    template <typename RoleOf>
    void Revise(RoleOf roleOf) {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const std::optional<Role> role = roleOf(it->second.view.user);
            if (!role) {
                it = sessions_.erase(it);
            } else {
                it->second.view.role = *role;
                ++it;
            }
        }
    }
    std::size_t Count() const;

private:
    struct Entry {
        SessionView view;
        Clock::time_point created, lastSeen;
    };
    bool Expired(const Entry& e, Clock::time_point now) const;
    SessionView Open(std::string user, Role role, Clock::time_point now);

    std::string LoginMac(std::string_view signedPart) const;

    const SessionSettings settings_;
    unsigned char loginKey_[32];
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> sessions_;
};

// The cookie that carries the session: never readable by the page's script,
// sent only to this site and, over TLS, only over TLS.
inline constexpr const char* kSessionCookie = "totem_office";
std::string SessionCookie(const std::string& id, bool secure);
// The cookie that ends it in the browser.
std::string ExpiredSessionCookie(bool secure);
// The session id a Cookie header carries; empty when none.
std::string SessionIdFrom(std::string_view cookieHeader);
// The login form's cookie, sent to the login alone.
inline constexpr const char* kLoginCookie = "totem_office_login";
std::string LoginCookie(const LoginToken& token, bool secure);
// The value of the cookie `name` in a Cookie header; empty when none.
std::string_view CookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace totem::office
