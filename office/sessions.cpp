/*
 * Keeps the page's sessions in memory, and writes and reads the cookie that names them. A visitor
 * starts with an anonymous session; LogIn drops it and opens another under fresh tokens, Find
 * renews it at each request, and LogOut, expiry or lack of room ends it. The methods callers use
 * take the mutex around one shared map, while Open and Expired count on it being held already.
 */
#include "office/sessions.h"

#include <sodium.h>

#include <algorithm>

namespace totem::office {

std::string RandomToken() {
    // sodium_init may be called again once it has succeeded (it then returns 1), so only a
    // negative result is a failure.
    if (sodium_init() < 0) std::abort();  // no randomness: nothing may go on
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each byte plus the final zero: 65 characters here, for a token of 64.
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool SameToken(std::string_view a, std::string_view b) {
    // Two empty tokens do not match, so a missing one never passes for another. sodium_memcmp
    // reads the same length from both sides, hence the size test before it.
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool Sessions::Expired(const Entry& e, Clock::time_point now) const {
    // Only the idle limit holds without a user. A logged-in session has both: with the defaults,
    // one used a minute ago still ends once it is more than 12 hours old.
    if (e.view.user.empty()) return now - e.lastSeen > settings_.anonymousIdle;
    return now - e.lastSeen > settings_.idle || now - e.created > settings_.lifetime;
}

SessionView Sessions::Open(std::string user, Role role, Clock::time_point now) {
    // Sweeping only when the map is full keeps the usual login cheap. Until then an expired
    // session may stay in the map, and in Count(), but Find refuses it.
    if (sessions_.size() >= settings_.most) {
        // The expired first, then the one idle longest.
        std::erase_if(sessions_, [&](const auto& kv) { return Expired(kv.second, now); });
        if (sessions_.size() >= settings_.most) {
            const auto oldest = std::min_element(
                sessions_.begin(), sessions_.end(),
                [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
            sessions_.erase(oldest);
        }
    }
    Entry e{{RandomToken(), RandomToken(), std::move(user), role}, now, now};
    // Copied before the move, so that the key and the returned view do not depend on the
    // moved-from entry.
    SessionView view = e.view;
    sessions_.emplace(view.id, std::move(e));
    return view;
}

SessionView Sessions::Anonymous(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return Open({}, Role::Lecture, now);
}

std::optional<SessionView> Sessions::Find(std::string_view id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    if (Expired(it->second, now)) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastSeen = now;
    return it->second.view;
}

SessionView Sessions::LogIn(std::string_view previous, const std::string& user, Role role,
                            Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // An unknown or empty `previous` is simply not found. Both tokens are made anew in Open, so
    // nothing of the old session carries over.
    if (const auto it = sessions_.find(previous); it != sessions_.end()) sessions_.erase(it);
    return Open(user, role, now);
}

void Sessions::LogOut(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (const auto it = sessions_.find(id); it != sessions_.end()) sessions_.erase(it);
}

std::size_t Sessions::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string SessionCookie(const std::string& id, bool secure) {
    return std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

std::string ExpiredSessionCookie(bool secure) {
    return std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

std::string SessionIdFrom(std::string_view header) {
    const std::string_view name = kSessionCookie;
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view part = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=') {
            const std::string_view value = part.substr(name.size() + 1);
            // Only what RandomToken makes: anything else is no session.
            const bool hex =
                value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                });
            // The first cookie of this name decides: if its value is malformed the answer is
            // empty, and a later one is not tried.
            return hex ? std::string(value) : std::string();
        }
    }
    return {};
}

}  // namespace totem::office
