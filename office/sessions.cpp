/*
 * Keeps the logged-in sessions in a map guarded by a mutex, and writes and reads the cookies that
 * name them. SessionIdFrom takes an id out of a Cookie header in the form Find looks up, and Find
 * renews the idle time; LogIn drops the former session and opens the next under one lock. The
 * login form's token takes another path: it is checked by recomputing a signature, so it touches
 * neither the map nor the mutex.
 */
#include "office/sessions.h"

#include <sodium.h>

#include <algorithm>

namespace totem::office {

std::string RandomToken() {
    if (sodium_init() < 0) std::abort();  // no randomness: nothing may go on
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool SameToken(std::string_view a, std::string_view b) {
    // The sizes are compared first because sodium_memcmp reads a.size() bytes from both. Two empty
    // tokens do not match, so a missing token cannot equal another missing one.
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Sessions::Sessions(SessionSettings settings) : settings_(settings) {
    if (sodium_init() < 0) std::abort();
    // The key lives only in this object: a login cookie signed before a restart no longer checks
    // out after it.
    crypto_auth_hmacsha256_keygen(loginKey_);
}

std::string Sessions::LoginMac(std::string_view signedPart) const {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(signedPart.data()),
                           signedPart.size(), loginKey_);
    char hex[2 * sizeof mac + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    return hex;
}

// The cookie is "TOKEN.UNTIL.MAC": the form's token, when it stops being
// good (seconds of this process's steady clock) and the signature of both.
LoginToken Sessions::IssueLoginToken(Clock::time_point now) const {
    // Cut to whole seconds, the form in which it is written into the cookie and read back.
    const auto until = std::chrono::duration_cast<std::chrono::seconds>(
        (now + settings_.loginToken).time_since_epoch());
    LoginToken t;
    t.csrf = RandomToken();
    t.lifetime = settings_.loginToken;
    const std::string signedPart = t.csrf + "." + std::to_string(until.count());
    t.cookie = signedPart + "." + LoginMac(signedPart);
    return t;
}

bool Sessions::CheckLoginToken(std::string_view cookie, std::string_view csrf,
                               Clock::time_point now) const {
    // The last dot parts the signature from what it signs, and the first dot inside that part ends
    // the token.
    const auto dot = cookie.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view signedPart = cookie.substr(0, dot);
    if (!SameToken(cookie.substr(dot + 1), LoginMac(signedPart))) return false;
    const auto first = signedPart.find('.');
    if (first == std::string_view::npos || !SameToken(signedPart.substr(0, first), csrf))
        return false;
    // The signature has been checked by now, so stoll reads only a number IssueLoginToken wrote.
    // Moving this above that check would let it throw on any text a browser sends.
    const auto until = std::chrono::seconds(std::stoll(std::string(signedPart.substr(first + 1))));
    return now.time_since_epoch() < until;
}

bool Sessions::Expired(const Entry& e, Clock::time_point now) const {
    // Both limits are strict, and either is enough. With the defaults, a session used every minute
    // still ends once 12 hours since its login have passed.
    return now - e.lastSeen > settings_.idle || now - e.created > settings_.lifetime;
}

// Takes no lock itself: the caller must hold mutex_, as LogIn does. Locking here as well would
// lock a std::mutex twice in one thread.
SessionView Sessions::Open(std::string user, Role role, Clock::time_point now) {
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
    // Copied before the entry is moved into the map, since `e` is not to be read after that.
    SessionView view = e.view;
    sessions_.emplace(view.id, std::move(e));
    return view;
}

std::optional<SessionView> Sessions::Find(std::string_view id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    // An expired session goes when it is asked for; one nobody asks for stays, and is counted by
    // Count, until a login finds the map full or something else removes it.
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

std::string LoginCookie(const LoginToken& token, bool secure) {
    return std::string(kLoginCookie) + "=" + token.cookie +
           "; Path=/api/v1/login; Max-Age=" + std::to_string(token.lifetime.count()) +
           "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

std::string_view CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view part = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The size must be strictly greater so that part[name.size()] exists. The '=' test keeps a
        // longer name apart: looking for totem_office in "totem_office_login=x" finds '_' there
        // and goes on to the next cookie.
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=')
            return part.substr(name.size() + 1);
    }
    return {};
}

std::string SessionIdFrom(std::string_view header) {
    const std::string_view value = CookieValue(header, kSessionCookie);
    // Only what RandomToken makes: anything else is no session.
    const bool hex = value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    return hex ? std::string(value) : std::string();
}

}  // namespace totem::office
