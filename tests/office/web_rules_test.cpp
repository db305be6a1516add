// What the page's border decides, from tables: the stations a
// proposal aims at, sessions and their cookie, the login throttle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "office/login_throttle.h"
#include "office/sessions.h"
#include "office/targets.h"

namespace totem::office {
namespace {

using namespace std::chrono_literals;

TEST(Targets, AreReadAgainstTheStationsKnown) {
    // Name, group, and the displays it has reported. st-4 has neither group nor display, so
    // "toutes" must pass over it.
    const std::vector<KnownStation> known{
        {"st-1", "nord", {"totem"}},
        {"st-2", "nord", {"totem", "piste"}},
        {"st-3", "sud", {"piste"}},
        {"st-4", "", {}},
    };
    struct Case {
        std::string text, display, read;
    };
    // What is read is the list joined by spaces, or "! " and the error. The stations come back
    // sorted and without doubles. With "toutes" or a group, those lacking the display are left out
    // in silence, as long as one remains; a station given by its name must have it, and st-3 with
    // "totem" is therefore an error.
    const Case cases[] = {
        {"toutes", "totem", "st-1 st-2"},
        {"groupe:nord", "piste", "st-2"},
        {"st-2, st-1 st-2", "totem", "st-1 st-2"},
        {"groupe:sud st-2", "piste", "st-2 st-3"},
        {"  ", "totem", "! aucune station visée"},
        {"st-9", "totem", "! station inconnue : « st-9 »"},
        {"st-3", "totem", "! la station st-3 n'a pas signalé d'afficheur « totem »"},
        {"groupe:est", "totem", "! pas de groupe « est »"},
        {"groupe:sud", "totem",
         "! aucune station du groupe « sud » n'a signalé d'afficheur « totem »"},
        {"st/1", "totem", "! « st/1 » n'est pas un nom de station"},
        {"toutes", "route", "! aucune station n'a signalé d'afficheur « route »"},
    };
    for (const auto& c : cases) {
        const auto r = ResolveTargets(c.text, c.display, known);
        std::string read;
        if (!r) {
            read = "! " + r.error().words;
        } else {
            for (const auto& s : *r) read += (read.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(read, c.read) << c.text;
    }
}

TEST(Sessions, EndWhenIdleOrOldAndALoginReplacesTheOneBefore) {
    SessionSettings settings;
    settings.idle = 30min;
    settings.lifetime = 12h;
    Sessions sessions(settings);
    // Every call takes the time as an argument, so hours pass without waiting.
    const auto t0 = Sessions::Clock::time_point{} + 24h;

    const SessionView before = sessions.LogIn("", "lea", Role::Lecture, t0);
    EXPECT_EQ(before.id.size(), 64u);
    EXPECT_NE(before.id, before.csrf);
    // The id held before is handed to LogIn, which ends that session and gives a new id and a new
    // token. An id known before the login is worth nothing after it.
    const SessionView paul = sessions.LogIn(before.id, "paul", Role::Auteur, t0);
    EXPECT_NE(paul.id, before.id);
    EXPECT_NE(paul.csrf, before.csrf);
    EXPECT_FALSE(sessions.Find(before.id, t0));

    // Kept alive by its requests, up to its lifetime.
    auto t = t0;
    // Each step of 29 minutes is within the 30 allowed between two requests, and the 23 steps add
    // up to 667 minutes, 11 h 07, still under the lifetime of 12 hours. Find itself is what counts
    // as a request and pushes the idle limit back.
    for (int i = 0; i < 23; ++i) {
        t += 29min;
        ASSERT_TRUE(sessions.Find(paul.id, t)) << i;
    }
    EXPECT_FALSE(sessions.Find(paul.id, t0 + 12h + 1min));
    // Idle too long.
    const SessionView claire = sessions.LogIn("", "claire", Role::Valideur, t0);
    EXPECT_FALSE(sessions.Find(claire.id, t0 + 31min));

    // The users file changed: a removed user's sessions end, a role follows.
    const SessionView a = sessions.LogIn("", "ana", Role::Admin, t0);
    const SessionView b = sessions.LogIn("", "bob", Role::Valideur, t0);
    // The function is asked for the role that each name has now. Ana's session goes on under the
    // same id with the lower role; nothing comes back for bob, so his ends at once and does not
    // wait to expire.
    sessions.Revise([](const std::string& name) -> std::optional<Role> {
        if (name == "ana") return Role::Lecture;
        return std::nullopt;
    });
    ASSERT_TRUE(sessions.Find(a.id, t0));
    EXPECT_EQ(sessions.Find(a.id, t0)->role, Role::Lecture);
    EXPECT_FALSE(sessions.Find(b.id, t0));
}

TEST(Sessions, AreBoundedInNumber) {
    SessionSettings settings;
    // The fourth login is accepted and the first session pays for it: a full table does not keep a
    // new user out.
    settings.most = 3;
    Sessions sessions(settings);
    const auto t0 = Sessions::Clock::time_point{} + 24h;
    const auto first = sessions.LogIn("", "a", Role::Lecture, t0);
    sessions.LogIn("", "b", Role::Lecture, t0 + 1s);
    sessions.LogIn("", "c", Role::Lecture, t0 + 2s);
    sessions.LogIn("", "d", Role::Lecture, t0 + 3s);
    EXPECT_EQ(sessions.Count(), 3u);
    EXPECT_FALSE(sessions.Find(first.id, t0 + 4s));  // the one idle longest went
}

// The login form's token goes with the cookie it was given with, signed by
// this process, for a while; nothing is kept for it.
TEST(Sessions, GiveTheLoginFormATokenTheyKeepNothingFor) {
    SessionSettings settings;
    settings.loginToken = 15min;
    // Two objects with the same settings stand for two processes. Each signs with a key of its
    // own.
    Sessions sessions(settings), otherProcess(settings);
    const auto t0 = Sessions::Clock::time_point{} + 24h;
    const LoginToken token = sessions.IssueLoginToken(t0);
    const LoginToken other = sessions.IssueLoginToken(t0);
    EXPECT_EQ(sessions.Count(), 0u);
    EXPECT_NE(token.csrf, other.csrf);
    std::string tampered = token.cookie;
    // Any digit standing there is replaced by a different one, so the cookie is sure to differ
    // from the one that was signed.
    tampered[70] = tampered[70] == '9' ? '8' : '9';  // a later end
    struct Case {
        const char* name;
        std::string cookie, csrf;
        Sessions::Clock::time_point at;
        bool good;
    };
    // The end is excluded: good at 14 minutes, no longer at exactly 15. Cookie and token must also
    // come from the same issue, so two good halves of different issues are refused.
    const Case cases[] = {
        {"as given", token.cookie, token.csrf, t0 + 14min, true},
        {"past its time", token.cookie, token.csrf, t0 + 15min, false},
        {"another cookie's token", other.cookie, token.csrf, t0, false},
        {"no token", token.cookie, "", t0, false},
        {"no cookie", "", token.csrf, t0, false},
        {"its end changed", tampered, token.csrf, t0, false},
        {"unsigned", token.csrf + ".99999999999", token.csrf, t0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sessions.CheckLoginToken(c.cookie, c.csrf, c.at), c.good) << c.name;
    // Another process's key: its cookies are worth nothing here.
    EXPECT_FALSE(otherProcess.CheckLoginToken(token.cookie, token.csrf, t0));
    // Max-Age is in seconds, 900 for the 15 minutes of the token. The path keeps the browser from
    // sending this cookie anywhere but to the login.
    EXPECT_EQ(LoginCookie(token, true),
              "totem_office_login=" + token.cookie +
                  "; Path=/api/v1/login; Max-Age=900; HttpOnly; SameSite=Strict; Secure");
}

TEST(SessionCookie, CarriesOnlyWhatASessionIdIs) {
    const std::string id(64, 'a');
    EXPECT_EQ(SessionCookie(id, false),
              "totem_office=" + id + "; Path=/; HttpOnly; SameSite=Strict");
    // The flag only adds "Secure", which a browser honours by sending the cookie over HTTPS alone.
    EXPECT_EQ(SessionCookie(id, true), SessionCookie(id, false) + "; Secure");
    struct Case {
        std::string header, id;
    };
    // The name must match whole, so "totem_officex" is another cookie. The value must have exactly
    // the form of an id: 65 characters or a letter such as G give "", as does a header without the
    // cookie.
    const Case cases[] = {
        {"totem_office=" + id, id},       {"x=1; totem_office=" + id + "; y=2", id},
        {"totem_officex=" + id, ""},      {"totem_office=" + std::string(64, 'G'), ""},
        {"totem_office=" + id + "0", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionIdFrom(c.header), c.id) << c.header;
    EXPECT_TRUE(SameToken(id, id));
    EXPECT_FALSE(SameToken(id, std::string(64, 'b')));
    // Two empty tokens do not match, or a request without a token would pass against a session
    // that has none.
    EXPECT_FALSE(SameToken("", ""));
}

// Each try is let through (its rank) or refused (how long until one may).
std::string Tried(LoginThrottle& t, const std::string& name, const std::string& address,
                  LoginThrottle::Clock::time_point now) {
    // Turns both outcomes into one text to compare: "#3" for a third try let through, "30s" for a
    // refusal with the wait in seconds.
    const auto r = t.Try(name, address, now);
    return r ? "#" + std::to_string(*r) : std::to_string(r.error().count()) + "s";
}

TEST(LoginThrottle, LocksANameAfterFiveFailuresForLongerEachTime) {
    LoginThrottle t;
    auto now = LoginThrottle::Clock::time_point{} + 24h;
    // Nothing reports a failure: each try counts as one from the start, until Succeeded takes it
    // back.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "#" + std::to_string(i));
    EXPECT_EQ(Tried(t, "paul", "10.0.0.2", now), "30s");   // any address
    EXPECT_EQ(Tried(t, "claire", "10.0.0.1", now), "#1");  // that name only
    now += kFirstLock;
    // Once the lock is over one try is allowed, and its rank goes on from the five before it. It
    // locks the name again at once, for 60 seconds this time instead of 30.
    EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "#6");
    EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "60s");
    // The wait doubles with each failure until it reaches its ceiling. Ten more tries are plenty
    // to get there: 60, 120, 240, 480, then 900 seconds and no further.
    for (int i = 0; i < 10; ++i) {
        now += kLongestLock;
        ASSERT_TRUE(t.Try("paul", "10.0.0.1", now));
    }
    EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "900s");
    // A quarter of an hour without a failure, or a success, starts afresh.
    now += kLongestLock + kFailureWindow + 1s;
    // Both the lock and the window without failures have run out, so the count is forgotten and
    // the rank is 1 again.
    EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "#1");
    t.Succeeded("paul", "10.0.0.1");
    // Rank 1 and not 2: the success has wiped the try that came just before it.
    EXPECT_EQ(Tried(t, "paul", "10.0.0.1", now), "#1");
}

TEST(LoginThrottle, LocksAnAddressThatTriesManyNamesButNotItsSuccesses) {
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::time_point{} + 24h;
    // An office behind one address: its users' logins are no failures.
    for (int i = 0; i < 3 * kFreeAddressFailures; ++i) {
        ASSERT_TRUE(t.Try("u" + std::to_string(i), "10.0.0.9", now)) << i;
        t.Succeeded("u" + std::to_string(i), "10.0.0.9");
    }
    // The same tries without a success. They use up all that the address is allowed, the 3 ×
    // kFreeAddressFailures logins above having left nothing behind.
    for (int i = 0; i < kFreeAddressFailures; ++i)
        ASSERT_TRUE(t.Try("v" + std::to_string(i), "10.0.0.9", now)) << i;
    // The name has never been tried; the refusal comes from the address alone, as the next line
    // shows from another one.
    EXPECT_EQ(Tried(t, "nouveau", "10.0.0.9", now), "30s");
    EXPECT_EQ(Tried(t, "nouveau", "10.0.0.8", now), "#1");
}

// Tries at once are counted one by one: a burst gets the free tries, no more.
TEST(LoginThrottle, LetsThroughNoMoreThanTheFreeTriesOfABurst) {
    LoginThrottle t;
    const auto now = LoginThrottle::Clock::time_point{} + 24h;
    std::atomic<int> through{0};
    std::vector<std::thread> burst;
    // Same name, but a different address for each thread, so only the limit on the name can stop
    // them. The index is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 64; ++i)
        burst.emplace_back([&, i] {
            if (t.Try("paul", "10.0.1." + std::to_string(i), now)) ++through;
        });
    for (auto& b : burst) b.join();
    // Exactly the free tries, not merely at most: a count read and written in two separate steps
    // could let more threads through. All of them share one fixed instant, so no lock expires in
    // the middle of the burst.
    EXPECT_EQ(through.load(), kFreeFailures);
}

}  // namespace
}  // namespace totem::office
