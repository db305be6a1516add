#include "fleet/head_office.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "fleet/fleet_tables.h"
#include "fleet/session.h"
#include "wire/presence.h"
#include "wire/topics.h"

namespace totem::fleet {
namespace {

using Clock = Session::Clock;

// How long a push waits past --wait for the broker to take its last sets: a
// minute, and more for thousands of them.
std::chrono::milliseconds AckGrace(std::size_t sets) {
    // One set gives 60.01 s, 3000 sets give 60 + 30 = 90 s.
    return std::chrono::seconds(60) + std::chrono::milliseconds(10) * sets;
}
// A push to many stations publishes over more connections: one more for
// each hundred sets, 64 at most.
constexpr int kSetsPerPublisher = 100, kMostPublishers = 64;

// The reason on `err`; its exit code.
int Failed(std::FILE* err, const Error& e) {
    std::fprintf(err, "totem-fleet : %s\n", platform::Said(e).c_str());
    return ExitFor(e);
}

std::string StationFilter(const std::string& station, const char* leaf) {
    return std::string(wire::kRoot) + station + "/+/" + leaf;
}

// The stations a push goes to, from what the stations said on the broker
// (none when the broker knows none); Invalid when a name is one no station
// ever reported.
Result<std::vector<std::string>> PushTargets(const FleetOptions& o, const FleetView& view) {
    if (o.all) {
        std::vector<std::string> targets =
            o.allowNew ? view.KnownStations() : view.StationsReporting(o.display);
        if (targets.empty() && !view.KnownStations().empty()) {
            std::set<std::string> displays;
            for (const auto& s : view.KnownStations())
                for (const auto& d : view.ReportedDisplays(s)) displays.insert(d);
            return Fail(Code::Invalid, "push : aucune station n'a signalé d'afficheur « " +
                                           o.display + " » (afficheurs connus : " +
                                           NameList({displays.begin(), displays.end()}) + ")");
        }
        return targets;
    }
    std::vector<std::string> targets = o.stations;
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    if (o.allowNew) return targets;
    const auto known = view.KnownStations();
    std::vector<std::string> unknown;
    for (const auto& s : targets) {
        if (!std::binary_search(known.begin(), known.end(), s)) unknown.push_back(s);
    }
    if (!unknown.empty()) {
        return Fail(Code::Invalid,
                    "push : " +
                        std::string(unknown.size() > 1 ? "stations inconnues"
                                                       : "station "
                                                         "inconnue") +
                        " du courtier : " + NameList(unknown) + " (stations connues : " +
                        (known.empty() ? std::string("aucune") : NameList(known)) +
                        ") ; --new pour une station qui ne s'est pas encore signalée");
    }
    for (const auto& s : targets) {
        const auto displays = view.ReportedDisplays(s);
        if (std::find(displays.begin(), displays.end(), o.display) == displays.end()) {
            return Fail(Code::Invalid,
                        "push : la station " + s + " n'a pas signalé d'afficheur « " + o.display +
                            " » (ses afficheurs : " +
                            (displays.empty() ? std::string("aucun") : NameList(displays)) +
                            ") ; --new pour un afficheur qui ne s'est pas encore signalé");
        }
    }
    return targets;
}

// While the push waits: a station whose set failed is retrying it, and says
// when; one line each time that changes.
class Progress {
public:
    Progress(const PushTracker& push, bool utc, std::FILE* err)
        : push_(push), utc_(utc), err_(err) {}
    void Show() {
        for (const auto& t : push_.Targets()) {
            if (!t.report || t.report->state != wire::SetState::Failed) continue;
            std::optional<wire::StationTime>& said = said_[t.station];
            if (said == t.report->retryAt) continue;
            said = t.report->retryAt;
            const std::string message = PushMessage(push_, t, false, utc_);
            std::fprintf(err_, "totem-fleet : %s : %s%s\n", t.station.c_str(),
                         PushStateWords(push_, t, false, utc_).c_str(),
                         message.empty() ? "" : (" : " + message).c_str());
        }
    }

private:
    const PushTracker& push_;
    bool utc_;
    std::FILE* err_;
    std::map<std::string, std::optional<wire::StationTime>> said_;
};

}  // namespace

std::string NewVersion(std::uint64_t sequence, platform::Instant now, std::uint32_t random) {
    std::string t = platform::FormatUtc(now);  // 2026-12-22T04:15:12.123Z
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '-' || c == ':'; }),
            t.end());
    char head[24], tail[16];
    std::snprintf(head, sizeof head, "s%012llu-",
                  static_cast<unsigned long long>(std::min(sequence, kLastSequence)));
    std::snprintf(tail, sizeof tail, "-%08x", random);
    return head + t + tail;
}

std::optional<std::uint64_t> VersionSequence(std::string_view version) {
    constexpr std::size_t kDigits = 12;
    if (version.size() < kDigits + 2 || version[0] != 's' || version[kDigits + 1] != '-')
        return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = 1; i <= kDigits; ++i) {
        const char c = version[i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::uint64_t NextSequence(const std::vector<std::string>& versions) {
    std::uint64_t newest = 0;
    for (const auto& v : versions) newest = std::max(newest, VersionSequence(v).value_or(0));
    return std::min(newest, kLastSequence - 1) + 1;
}

std::string NameList(const std::vector<std::string>& names, std::size_t most) {
    std::string out;
    // With 12 names and most = 10, ten are listed and " (et 2 autres)" follows; no names give an
    // empty text.
    for (std::size_t i = 0; i < names.size() && i < most; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > most) out += " (et " + std::to_string(names.size() - most) + " autres)";
    return out;
}

int RunPush(const FleetOptions& o, std::FILE* out, std::FILE* err) {
    const auto deadline = Clock::now() + std::chrono::seconds(o.waitSeconds);
    // Every station's presence, to name the known ones when a name is not.
    // What the broker holds for them too: the next version's sequence
    // follows the newest there, whatever this PC's clock says.
    std::vector<std::string> filters{wire::kAllStatusFilter};
    if (o.all) {
        filters.push_back(wire::kAllReportedFilter);
        filters.push_back(wire::kAllDesiredFilter);
    } else {
        for (const auto& s : o.stations) {
            filters.push_back(StationFilter(s, "reported"));
            filters.push_back(StationFilter(s, "desired"));
        }
    }
    Session session;
    if (auto opened = session.Open(o.mqtt, filters, deadline); !opened)
        return Failed(err, opened.error());

    FleetView view;
    std::map<std::string, std::string> held;  // desired topic → its version
    for (const auto& m : session.TakeRetained()) {
        view.Take(m.topic, m.payload);
        const auto name = wire::ParseTopic(m.topic);
        if (!name || name->kind != wire::TopicKind::Desired || name->display != o.display) continue;
        if (const auto d = wire::ParseDesired(m.payload)) held[m.topic] = d->version;
    }
    const auto targets = PushTargets(o, view);
    if (!targets) {
        session.Close();
        return Failed(err, targets.error());
    }
    const std::vector<std::string>& stations = *targets;
    if (stations.empty()) {
        session.Close();
        std::fprintf(err, "totem-fleet : aucune station connue du courtier\n");
        return kExitNotApplied;
    }

    const platform::Instant now = platform::SystemNow();
    wire::DesiredSet set = o.set;
    std::vector<std::string> versions;
    for (const auto& s : stations) {
        if (const auto it = held.find(wire::DesiredTopic(s, o.display)); it != held.end())
            versions.push_back(it->second);
    }
    set.version = NewVersion(NextSequence(versions), now, std::random_device{}());
    const std::string payload = wire::DesiredJson(set);
    PushTracker push(stations, o.display, set.version, set.at && *set.at > now);
    for (const auto& s : stations) {
        if (const auto p = view.Presence(s))
            push.Take(wire::StatusTopic(s), wire::PresenceCode(*p));
    }

    // Published again on every new connection until the station has
    // answered: a broker restarted without its retained messages still gets
    // them. The stations take the same version only once.
    auto publish = [&] {
        for (const auto& t : push.Targets()) {
            if (!push.Settled(t))
                session.PublishRetained(wire::DesiredTopic(t.station, o.display), payload);
        }
    };
    session.AddPublishers(
        std::min<int>(kMostPublishers, static_cast<int>(stations.size()) / kSetsPerPublisher));
    publish();
    Progress progress(push, o.utc, err);
    std::vector<MqttMessage> messages;
    while (!push.Done() && Clock::now() < deadline) {
        messages.clear();
        const bool renewed = session.Next(deadline, messages);
        for (const auto& m : messages) push.Take(m.topic, m.payload);
        for (const auto& [topic, reason] : session.TakeDenied()) {
            if (const auto name = wire::ParseTopic(topic)) push.Refused(name->station, reason);
        }
        progress.Show();
        if (renewed) publish();
    }
    // A set still in our queue when we go is lost: every one must have
    // reached the broker, which may be slow to take thousands of them.
    for (const auto& topic : session.WaitAcknowledged(AckGrace(stations.size()))) {
        if (const auto name = wire::ParseTopic(topic))
            push.Refused(name->station, "le courtier n'a pas confirmé la consigne à temps");
    }
    for (const auto& [topic, reason] : session.TakeDenied()) {
        if (const auto name = wire::ParseTopic(topic)) push.Refused(name->station, reason);
    }
    session.Close();
    std::fputs(PushTable(push, o.utc).c_str(), out);
    return push.Succeeded() ? kExitOk : kExitNotApplied;
}

int RunStatus(const FleetOptions& o, std::FILE* out, std::FILE* err) {
    Session session;
    const auto opened = session.Open(
        o.mqtt, {wire::kAllStatusFilter, wire::kAllDesiredFilter, wire::kAllReportedFilter},
        Clock::now() + std::chrono::seconds(30));
    if (!opened) return Failed(err, opened.error());
    FleetView view;
    for (const auto& m : session.TakeRetained()) view.Take(m.topic, m.payload);
    session.Close();
    const auto stations = view.Stations();
    std::fputs((o.json ? StatusJson(stations) : StatusTable(stations, o.utc)).c_str(), out);
    return kExitOk;
}

int RunForget(const FleetOptions& o, std::FILE* out, std::FILE* err) {
    std::vector<std::string> filters;
    for (const auto& s : o.stations) {
        filters.push_back(wire::StatusTopic(s));
        filters.push_back(StationFilter(s, "desired"));
        filters.push_back(StationFilter(s, "reported"));
    }
    Session session;
    const auto opened = session.Open(o.mqtt, filters, Clock::now() + std::chrono::seconds(30));
    if (!opened) return Failed(err, opened.error());

    // Whatever the broker keeps for these stations, and nothing else.
    std::map<std::string, std::vector<std::string>> retained;  // station → topics
    std::map<std::string, std::optional<wire::Presence>> presence;
    for (const auto& m : session.TakeRetained()) {
        const auto name = wire::ParseTopic(m.topic);
        if (!name || m.payload.empty() || !m.retain) continue;
        if (name->kind == wire::TopicKind::Status)
            presence[name->station] = wire::ParsePresence(m.payload);
        if (o.displayGiven && name->kind != wire::TopicKind::Status && name->display != o.display)
            continue;
        if (o.displayGiven && name->kind == wire::TopicKind::Status) continue;
        retained[name->station].push_back(m.topic);
    }
    std::string refusal;
    for (const auto& s : o.stations) {
        if (retained[s].empty())
            refusal = "forget : rien à effacer pour " + s +
                      (o.displayGiven ? " et l'afficheur « " + o.display + " »" : std::string());
        else if (!o.displayGiven && presence[s] == wire::Presence::Online)
            refusal = "forget : la station " + s + " est " +
                      wire::PresenceWords(wire::Presence::Online) +
                      " : arrêtez son agent d'abord, il republierait son état";
    }
    if (!refusal.empty()) {
        session.Close();
        std::fprintf(err, "totem-fleet : %s\n", refusal.c_str());
        return kExitUsage;
    }
    std::size_t cleared = 0;
    for (const auto& [station, topics] : retained) {
        for (const auto& topic : topics) {
            // An empty retained message is how a broker forgets one.
            if (session.PublishRetained(topic, "")) ++cleared;
        }
    }
    session.Close();
    std::set<std::string> refused;
    for (const auto& [topic, reason] : session.TakeDenied()) {
        std::fprintf(err, "totem-fleet : %s\n", reason.c_str());
        refused.insert(topic);
    }
    for (const auto& [station, topics] : retained) {
        for (const auto& topic : topics) {
            if (!refused.count(topic)) std::fprintf(out, "effacé : %s\n", topic.c_str());
        }
    }
    return refused.empty() && cleared > 0 ? kExitOk : kExitBroker;
}

}  // namespace totem::fleet
