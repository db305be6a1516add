#pragma once
// Who is logged in to the page: a session per login, named by a random id
// the browser keeps in a cookie, with its own random CSRF token that every
// form carries back. Sessions end after a while without a request and after
// a longer while in all; a login replaces the session it came from, so an id
// planted before it is worth nothing after. Before a login there is a
// session too, with no user: the login form carries its token.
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
    // Without a user: long enough to type a password.
    std::chrono::seconds anonymousIdle{std::chrono::minutes(15)};
    // Past this many, the oldest go first: a flood of visitors cannot fill
    // the memory.
    std::size_t most = 10'000;
};

struct SessionView {
    std::string id;
    std::string csrf;
    std::string user;  // empty before a login
    Role role = Role::Lecture;
};

// 32 random bytes in hex: a session id, a CSRF token.
std::string RandomToken();
// Equal, in a time that does not tell how much of them is.
bool SameToken(std::string_view a, std::string_view b);

class Sessions {
public:
    using Clock = std::chrono::steady_clock;
    explicit Sessions(SessionSettings settings = {}) : settings_(settings) {}

    SessionView Anonymous(Clock::time_point now);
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
            if (it->second.view.user.empty()) {
                ++it;
                continue;
            }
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

    const SessionSettings settings_;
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

}  // namespace totem::office
