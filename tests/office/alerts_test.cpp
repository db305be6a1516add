// When head office is told, and what it is told: the alerts from the
// board's lines, their webhook message and signature, and /metrics.
#include "office/alerts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "office/facts_book.h"
#include "office/metrics.h"
#include "office/report_adapter.h"
#include "office/station_facts.h"
#include "office/webhook_sign.h"
#include "tests/run_tool.h"

namespace totem::office {
namespace {

using std::chrono::minutes;

// Fixed clock for the whole suite. Expected texts depend on it: one minute earlier must print as
// 05:59:00.000Z, and twelve minutes earlier as the Unix time 1798091280 (1798092000 - 720).
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z

// A station online with its displays, or (without displays) away since `ago`.
BoardLine Station(const std::string& name, SignState state, minutes ago,
                  std::vector<DisplayLine> displays = {}) {
    // Presence follows from the displays: an empty list gives an Offline station, anything else an
    // Online one. The state is set apart from it, so a line can be in step and away at once.
    BoardLine l;
    l.station = name;
    l.group = "nord";
    l.state = state;
    l.since = kNow - ago;
    l.presence = displays.empty() ? Presence::Offline : Presence::Online;
    // Same instant as `since`, so an expected alert time holds whichever of the two it is taken
    // from.
    l.presenceSince = kNow - ago;
    l.displays = std::move(displays);
    return l;
}

// The age is fixed at seven minutes and `late` is passed by hand, so a test can have an old
// display that is not overdue. ActiveAlerts has to go by the flag, not work lateness out again
// from `since`.
DisplayLine Display(const std::string& name, SignState state, bool late = false) {
    DisplayLine d;
    d.display = name;
    d.state = state;
    d.since = kNow - minutes(7);
    d.late = late;
    return d;
}

// Flattens alerts to "name station display" so that a failed comparison reads easily. An alert
// about a whole station has an empty display, which is why its key ends with a space.
std::vector<std::string> Keys(const std::vector<Alert>& alerts) {
    std::vector<std::string> out;
    for (const auto& a : alerts)
        out.push_back(std::string(AlertName(a.kind)) + " " + a.station + " " + a.display);
    return out;
}

// Each station shows one side of a rule. Eleven minutes away is past the ten allowed and nine is
// not. In st-1, a pending display is raised because it is late, while one without an answer and
// not late is left out. Refused, failed and drifting displays are raised without being late; those
// in step or with nothing wanted are not.
TEST(Alerts, ComeFromTheBoardsLines) {
    const std::vector<BoardLine> lines{
        Station("away-long", SignState::InStep, minutes(11)),
        Station("away-short", SignState::Offline, minutes(9)),
        Station(
            "st-1", SignState::Rejected, minutes(7),
            {Display("boutique", SignState::Pending, true),
             Display("lavage", SignState::NoAnswer, false), Display("route", SignState::Rejected)}),
        Station("st-2", SignState::Drift, minutes(7),
                {Display("route", SignState::Failed), Display("prix", SignState::Drift),
                 Display("totem", SignState::InStep), Display("lavage", SignState::NoAnswer, true),
                 Display("boutique", SignState::NoDesired)}),
    };
    // A station that has sent no status has no presence at all, which is not the same as Offline.
    // Station() makes it Offline because it has no displays, so both fields are reset here; no
    // alert may name it.
    BoardLine never = Station("never-seen", SignState::NoDesired, minutes(0));
    never.presence.reset();
    never.presenceSince.reset();
    const auto alerts = ActiveAlerts({lines[0], lines[1], lines[2], lines[3], never}, kNow,
                                     {minutes(10), minutes(5)});
    // The order is part of the expectation: stations as given, then displays as they stand in
    // their line. The indexes used below rely on it. The away-long station is raised although its
    // state is InStep, since presence decides there.
    EXPECT_EQ(Keys(alerts), (std::vector<std::string>{
                                "StationHorsLigne away-long ",
                                "PrixNonAppliques st-1 boutique",
                                "PrixRefuses st-1 route",
                                "PrixNonAppliques st-2 route",
                                "AfficheurEnEcart st-2 prix",
                                "PrixNonAppliques st-2 lavage",
                            }));
    // The alert carries the time the station went away, not the time of the evaluation.
    EXPECT_EQ(alerts[0].since, kNow - minutes(11));
    EXPECT_EQ(alerts[0].group, "nord");
    EXPECT_NE(alerts[2].summary.find("st-1 / route"), std::string::npos);
}

// Far from the local median: raised for the station, away or not, with its
// largest gap in people's words; cleared when its next report comes back.
TEST(Alerts, AStationFarFromTheLocalMedianIsRaisedThenCleared) {
    // Thirty minutes away is under the sixty allowed below, so no offline alert joins the expected
    // one. The station being away must not hide its gap either.
    StationFacts s{"st-1", "nord", Presence::Offline, kNow - minutes(30), {}, {}, {}};
    // Product index, local median, then the station's gap to it. 20 / 1899 is about 1.1 %, and
    // 52.5 / 1639.5 about 3.2 %, so the second product is the largest gap and passes the 3 %
    // share.
    s.market = {{0, 1899, 20}, {3, 1639.5, -52.5}};
    s.marketSince = kNow - minutes(2);
    // The share is given to the board and to the alerts alike: LineFor judges the gap with the
    // first, ActiveAlerts gets the second, and the two must agree for the test to mean one limit.
    const BoardSettings board{minutes(5), 0.03};
    const AlertSettings settings{minutes(60), minutes(5), 0.03};
    const auto raised = ActiveAlerts({LineFor(s, kNow, board)}, kNow, settings);
    ASSERT_EQ(Keys(raised), (std::vector<std::string>{"EcartMoyenneLocale st-1 "}));
    EXPECT_EQ(raised[0].summary, "st-1 : écart à la moyenne locale, GO \u22123,2\u00a0%");
    // Dated from when the market figures are held since, not from the thirty minutes the station
    // has been away.
    EXPECT_EQ(raised[0].since, kNow - minutes(2));
    EXPECT_EQ(raised[0].group, "nord");

    // 40 / 1639.5 is about 2.4 %, back under the 3 % share.
    s.market = {{3, 1639.5, 40}};  // +2,4 %
    const auto now = ActiveAlerts({LineFor(s, kNow, board)}, kNow, settings);
    EXPECT_TRUE(now.empty());
    // The end of an alert is seen by comparing two evaluations: the key is in the earlier list and
    // no longer in the later one.
    EXPECT_EQ(Keys(DiffAlerts(raised, now).resolved),
              (std::vector<std::string>{"EcartMoyenneLocale st-1 "}));
}

// The competitors moved: raised when a local median moved beyond the share
// between the station's last two reports, cleared by a report where it holds.
TEST(Alerts, ALocalMedianThatMovesIsRaisedThenCleared) {
    // The book has to live across all the reports below, because a move is judged against what it
    // kept from the report before.
    FactsBook book;
    FleetFact f;
    f.kind = FleetFact::Report;
    f.station = "st-1";
    f.display = "totem";
    f.report = DisplayReport{"totem", {}, "", kNow};
    // The gap share is 5 % and the move share 2 %. The largest gap used here, 50 / 1850, is about
    // 2.7 %, so a gap alert cannot mix with those about the moving median.
    const BoardSettings board{minutes(5), 0.05, 0.02};
    const AlertSettings settings{minutes(60), minutes(5), 0.05, 0.02};
    // Takes one more report into the book, then evaluates the board and its alerts. The calls are
    // steps of one story: swapping or dropping one changes what the next is compared with.
    const auto alertsAfter = [&](std::vector<wire::MarketReported> market) {
        f.market = std::move(market);
        book.Take(f);
        return ActiveAlerts(BuildBoard(book.Snapshot(), kNow, board), kNow, settings);
    };
    EXPECT_TRUE(alertsAfter({{0, 1900, 0}, {3, 1600, 0}}).empty());    // nothing before
    EXPECT_TRUE(alertsAfter({{0, 1900, 0}, {3, 1632, -32}}).empty());  // +2 %, not beyond
    // SP98 goes from 1900 to 1850, about -2.6 %, while GO holds at 1632. The gap of 50 keeps the
    // station's own price at 1900, so it is the median alone that moved.
    const auto raised = alertsAfter({{0, 1850, 50}, {3, 1632, -32}});  // SP98 −2,6 %
    ASSERT_EQ(Keys(raised), (std::vector<std::string>{"MoyenneLocaleBouge st-1 "}));
    EXPECT_EQ(raised[0].summary, "st-1 : la moyenne locale a bougé, SP98 \u22122,6\u00a0%");
    // Our own price changes, the medians hold.
    EXPECT_TRUE(alertsAfter({{0, 1850, 40}, {3, 1632, -32}}).empty());
}

// An alert is known by its kind, station and display: b and c differ in the display (and the
// summary) and still count as two. b stands in both lists, so it is neither fired nor resolved.
// The last check swaps the order of the same alerts and must find no change.
TEST(Alerts, ChangesAreWhatStartedAndWhatEnded) {
    const auto a = Alert{AlertKind::Offline, "st-1", "", "nord", kNow, "x"};
    const auto b = Alert{AlertKind::Ecart, "st-2", "route", "", kNow, "y"};
    const auto c = Alert{AlertKind::Ecart, "st-2", "prix", "", kNow, "z"};
    const AlertChanges changes = DiffAlerts({a, b}, {b, c});
    EXPECT_EQ(Keys(changes.fired), (std::vector<std::string>{"AfficheurEnEcart st-2 prix"}));
    EXPECT_EQ(Keys(changes.resolved), (std::vector<std::string>{"StationHorsLigne st-1 "}));
    EXPECT_TRUE(DiffAlerts({a, b}, {b, a}).Empty());
}

// Fired alerts come before resolved ones in the same array, told apart by `status`. What an alert
// lacks is sent as null, not as an empty string or a left-out key.
TEST(WebhookBody, CarriesEachChangeWithItsStatus) {
    AlertChanges changes;
    changes.fired.push_back({AlertKind::Refused, "st-1", "route", "nord", kNow - minutes(1), "r"});
    changes.resolved.push_back({AlertKind::Offline, "st-2", "", "", std::nullopt, "o"});
    const auto body = nlohmann::json::parse(AlertsBody(changes, kNow));
    EXPECT_EQ(body["sent_at"], "2026-12-24T06:00:00.000Z");
    ASSERT_EQ(body["alerts"].size(), 2u);
    // Compares the whole object, so an added, renamed or missing field fails here, not just a
    // wrong value.
    EXPECT_EQ(body["alerts"][0],
              nlohmann::json::parse(R"({"status":"firing","alertname":"PrixRefuses",
                  "station":"st-1","display":"route","group":"nord",
                  "since":"2026-12-24T05:59:00.000Z","summary":"r"})"));
    EXPECT_EQ(body["alerts"][1]["status"], "resolved");
    EXPECT_TRUE(body["alerts"][1]["display"].is_null());
    EXPECT_TRUE(body["alerts"][1]["since"].is_null());
}

// The published vectors pin the hash on its own first. The header check can then use HmacSha256Hex
// for its expected value and test just the layout: the time, a dot and the body are what is
// signed.
TEST(Signature, IsTheHmacSha256OfTheTimeAndTheBody) {
    // RFC 4231, test cases 1 and 2.
    EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(SignatureHeader("s3cret", 1766556000, "{}"),
              "t=1766556000,v1=" + HmacSha256Hex("s3cret", "1766556000.{}"));
}

// The window is 300 seconds either way and its end is included: 1300 passes for a header of 1000,
// 1301 does not, and 699 is 301 seconds too early.
TEST(Signature, IsRefusedWhenAnythingDiffers) {
    const std::string body = R"({"alerts":[]})";
    const std::string good = SignatureHeader("s3cret", 1000, body);
    const auto tolerance = std::chrono::seconds(300);
    EXPECT_TRUE(VerifySignature("s3cret", good, body, 1000, tolerance));
    EXPECT_TRUE(VerifySignature("s3cret", good, body, 1300, tolerance));
    EXPECT_FALSE(VerifySignature("s3cret", good, body, 1301, tolerance));  // played again later
    EXPECT_FALSE(VerifySignature("s3cret", good, body, 699, tolerance));
    EXPECT_FALSE(VerifySignature("other", good, body, 1000, tolerance));
    EXPECT_FALSE(VerifySignature("s3cret", good, body + " ", 1000, tolerance));
    std::string flipped = good;
    // Picks a digit that surely differs from the last one, so the header keeps its form and a
    // single hex digit is wrong.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    EXPECT_FALSE(VerifySignature("s3cret", flipped, body, 1000, tolerance));
    // The time is signed too: moving it breaks the signature.
    std::string moved = good;
    // Characters 2 to 5 are the digits after "t=". The check then runs at 1001, inside the window,
    // so a refusal can come from the signature alone.
    moved.replace(2, 4, "1001");
    EXPECT_FALSE(VerifySignature("s3cret", moved, body, 1001, tolerance));
    // Malformed headers must give a plain false: empty, without a time, without a signature, with
    // a time that is no number, and with a signature that is not hex.
    for (const char* bad : {"", "v1=abc", "t=1000", "t=x,v1=00", "t=1000,v1=zz"})
        EXPECT_FALSE(VerifySignature("s3cret", bad, body, 1000, tolerance)) << bad;
}

// The defaults let a refused address be written with just its text and `false`; the other fields
// are not read for it.
struct UrlCase {
    const char* url;
    bool ok;
    bool tls = false;
    const char* host = "";
    int port = 0;
    const char* path = "";
};

// Accepted addresses show what is filled in: port 443 for https, "/" for a missing path, the query
// kept in the path, and the brackets taken off an IPv6 host. Ports run from 1 to 65535, so 0 and
// 65536 are refused, as are an empty port and one with a letter in it.
TEST(WebhookUrl, IsReadOnceWithItsRefusals) {
    const UrlCase cases[] = {
        {"https://hooks.example.fr/totem", true, true, "hooks.example.fr", 443, "/totem"},
        {"http://127.0.0.1:9093/api/v2/alerts?x=1", true, false, "127.0.0.1", 9093,
         "/api/v2/alerts?x=1"},
        {"http://[::1]:8080", true, false, "::1", 8080, "/"},
        {"https://relais.example.fr", true, true, "relais.example.fr", 443, "/"},
        {"ftp://example.fr/", false},
        {"https://user:pw@example.fr/", false},  // a password would be logged with the address
        {"http://example.fr:0/", false},
        {"http://example.fr:65536/", false},
        {"http://example.fr:/", false},
        {"http://example.fr:80a/", false},
        {"http:///x", false},
        {"http://[::1/", false},
        {"http://example.fr/a b", false},
    };
    for (const auto& c : cases) {
        const auto u = ParseHttpUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        // A refusal has no address to read, but must say in words why. The `continue` keeps the
        // checks below from reading an empty result.
        if (!u) {
            EXPECT_FALSE(u.error().words.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(u->tls, c.tls) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->path, c.path) << c.url;
    }
}

// The delay doubles from one second, so attempt 9 waits 256; attempt 10 would wait 512 and is held
// at 300. Of the 4xx answers, 408 and 429 are retried because they can pass with time. Status 0,
// which is no HTTP answer, is retried too.
TEST(WebhookRetries, BackOffToFiveMinutesAndStopOnRefusals) {
    const int delays[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300};
    for (unsigned n = 1; n <= 12; ++n) EXPECT_EQ(WebhookRetryDelay(n).count(), delays[n - 1]) << n;
    for (int status : {0, 408, 429, 500, 502, 503}) EXPECT_TRUE(WorthRetrying(status)) << status;
    for (int status : {400, 401, 403, 404, 410, 413}) EXPECT_FALSE(WorthRetrying(status)) << status;
}

// Filled so that the expected lines differ from the zeros of an empty OfficeMetrics. The second
// alert has quotes in its station and a backslash followed by the letter n, not a line break, in
// its group: both need escaping in a label.
OfficeMetrics Sample() {
    OfficeMetrics m;
    m.version = "1.0.0.1";
    m.stations = {2, 0, 1, 3, 0, 0, 40, 0};
    m.alerts = {{AlertKind::Offline, "st-1", "", "nord", kNow - minutes(12), "x"},
                {AlertKind::Ecart, "st-\"2\"", "route", "Île-de-France\\n", kNow, "y"}};
    m.proposalsPending = 1;
    m.webhook = {5, 1, 0, 9, 2};
    return m;
}

// Counts must be present at 0 before anything has happened, so that a rule or graph finds the
// series from the first scrape. The added line break makes the value exactly 0, not the start of a
// longer number.
TEST(Metrics, HoldEverySeriesFromTheStart) {
    const std::string text = MetricsText(OfficeMetrics{});
    for (const char* series : {
             "totem_office_stations{state=\"offline\"} 0",
             "totem_office_stations{state=\"in_step\"} 0",
             "totem_office_alerts{alertname=\"StationHorsLigne\"} 0",
             "totem_office_alerts{alertname=\"PrixRefuses\"} 0",
             "totem_office_webhook_messages_total{result=\"dropped\"} 0",
             "totem_office_proposals_pending 0",
         })
        EXPECT_NE(text.find(std::string(series) + "\n"), std::string::npos) << series;
    // The brace matters: without it the search would also find totem_office_alerts, which is there
    // from the start. The series per alert exist just while there is an alert.
    EXPECT_EQ(text.find("totem_office_alert{"), std::string::npos);
}

TEST(Metrics, NameEachActiveAlertAsPrometheusRulesSelectThem) {
    const std::string text = MetricsText(Sample());
    EXPECT_NE(text.find("totem_office_alert{alertname=\"StationHorsLigne\",station=\"st-1\","
                        "display=\"\",group=\"nord\"} 1\n"),
              std::string::npos);
    // Quotes and backslashes escaped, as the text format wants.
    EXPECT_NE(text.find("station=\"st-\\\"2\\\"\",display=\"route\",group=\"Île-de-France\\\\n\""),
              std::string::npos);
    // The alert's start in whole Unix seconds: twelve minutes before kNow, 1798092000 - 720.
    EXPECT_NE(text.find("totem_office_alert_since_timestamp_seconds{alertname=\"StationHorsLigne\","
                        "station=\"st-1\",display=\"\",group=\"nord\"} 1798091280\n"),
              std::string::npos);
    EXPECT_NE(text.find("totem_office_alerts{alertname=\"AfficheurEnEcart\"} 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("totem_office_stations{state=\"pending\"} 3\n"), std::string::npos);
}

#ifdef PROMTOOL
// Built when PROMTOOL is defined as the path of the tool. It runs on empty and on filled metrics,
// since either could break the text format in its own way.
TEST(Metrics, PassPromtoolsCheck) {
    testing::TempDir dir;
    for (const auto& m : {OfficeMetrics{}, Sample()}) {
        const auto file = dir.Path() / "metrics.txt";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the shell command reads it.
        std::ofstream(file) << MetricsText(m);
        const auto out = dir.Path() / "promtool.out";
        // `2>&1` comes after the redirection to the file, so error messages land there as well and
        // can be shown when the check fails.
        const std::string command = std::string(PROMTOOL) + " check metrics < " + file.string() +
                                    " > " + out.string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << testing::Slurp(out);
    }
}
#endif

}  // namespace
}  // namespace totem::office
