// The stations: their group, what each said last and what head office wants.
#include <algorithm>

#include "fleet/journal_head.h"
#include "office/store.h"
#include "office/store_sql.h"

namespace totem::office {

using namespace store_sql;

namespace {

// Stores what the stations say about themselves and rebuilds the state of the fleet from it. The
// Note functions write one fact and open no Change of their own, so that a Record function can run
// one of them, or Record a whole batch, inside a single Change. Entries made by a user go straight
// to AppendAudit, while those the stations cause mostly pass through AppendStationAudit or
// StationRows. LoadFacts reads the stations first, then attaches reports, wanted sets and journal
// heads by name, so anything about a station without a row there is left out.
constexpr const char* kClearReport =
    "DELETE FROM display_reports WHERE station = ?1 AND display = ?2";
// A journal head office took as it is: the marks before it are over.
constexpr const char* kAcceptedHead = "accepted";

}  // namespace

// A new station starts with the schema's defaults, no group and presence 'unknown'. An existing
// row is left as it is; a REPLACE here would put its group and presence back to those defaults.
Result<void> Store::KnowStation(const std::string& station) {
    Use st{Statement("INSERT INTO stations (name) VALUES (?1) ON CONFLICT (name) DO NOTHING")};
    if (st != nullptr) Bind(st, 1, station);
    return Run(st);
}

// Changes only the group, so the presence of a known station stays. A station not heard from yet
// is created with its group. The audit detail holds the new group, not the former one.
Result<void> Store::SetGroup(const std::string& station, const std::string& group,
                             const std::string& user, Instant now) {
    return Change([&]() -> Result<void> {
        Use st{
            Statement("INSERT INTO stations (name, grp) VALUES (?1, ?2) "
                      "ON CONFLICT (name) DO UPDATE SET grp = excluded.grp")};
        if (st != nullptr) {
            Bind(st, 1, station);
            Bind(st, 2, group);
        }
        if (auto r = Run(st); !r) return r;
        return AppendAudit({0, now, user, "group", {}, station, "", "", {}, group});
    });
}

// Writes the presence and its instant, leaving the group alone. LoadFacts gives that instant back
// as presenceSince.
Result<void> Store::NoteStatus(const std::string& station, std::optional<Presence> presence,
                               Instant at) {
    Use st{
        Statement("INSERT INTO stations (name, presence, presence_ms) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT (name) DO UPDATE SET presence = excluded.presence, "
                  "presence_ms = excluded.presence_ms")};
    if (st != nullptr) {
        Bind(st, 1, station);
        Bind(st, 2, std::string(PresenceName(presence)));
        Bind(st, 3, at);
    }
    if (auto r = Run(st); !r) return r;
    return AppendStationAudit(
        {0, at, "", "status", {}, station, "", "", {}, PresenceName(presence)});
}

Result<void> Store::RecordStatus(const std::string& station, std::optional<Presence> presence,
                                 Instant at) {
    return Change([&] { return NoteStatus(station, presence, at); });
}

// Keeps one row per station and display, the latest report taking the place of the one before;
// earlier ones remain only as trail entries. REPLACE deletes the old row, so a column missing from
// the list would fall back to its default instead of keeping its value.
Result<void> Store::NoteReport(const std::string& station, const DisplayReport& r) {
    if (auto k = KnowStation(station); !k) return k;
    Use st{Statement(
        "INSERT OR REPLACE INTO display_reports (station, display, version, progress, shown, "
        "sp98, sp95, super, go, gpl, go_froid, shown_ms, retry_ms, message, received_ms, "
        "shown_version) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)")};
    if (st != nullptr) {
        Bind(st, 1, station);
        Bind(st, 2, r.display);
        Bind(st, 3, r.said.version);
        Bind(st, 4, std::string(wire::SetStateName(r.said.state)));
        // Tells a report without shown prices from one whose prices are empty texts. The price
        // columns are NOT NULL, so without prices 0 is stored here and empty texts below, and
        // LoadFacts reads the prices only when this is not 0.
        Bind(st, 5, std::int64_t{r.said.shown.has_value()});
        BindPrices(st, 6, r.said.shown.value_or(PriceTexts{}));
        Bind(st, 12, r.ShownSince());
        Bind(st, 13, r.RetryAt());
        Bind(st, 14, r.message);
        Bind(st, 15, r.receivedAt);
        Bind(st, 16, r.said.shownVersion);
    }
    if (auto w = Run(st); !w) return w;
    // The detail is the state name alone, or the state, " : " and the message when there is one.
    std::string detail = wire::SetStateName(r.said.state);
    if (!r.message.empty()) detail += " : " + r.message;
    return AppendStationAudit({0,
                               r.receivedAt,
                               "",
                               "report",
                               {},
                               station,
                               r.display,
                               r.said.version,
                               r.said.shown,
                               detail});
}

Result<void> Store::RecordReport(const std::string& station, const DisplayReport& r) {
    return Change([&] { return NoteReport(station, r); });
}

// Leaves a trail entry and, if need be, a new station, but stores the set nowhere else: LoadFacts
// takes the wanted sets from publications, so a foreign set never shows as head office's own. The
// entry bears the set's own publication time.
Result<void> Store::NoteForeign(const std::string& station, const WantedSet& w) {
    if (auto r = KnowStation(station); !r) return r;
    // Whoever publishes it, it counts within the station's rows of the hour.
    return AppendStationAudit({0,
                               w.publishedAt,
                               "",
                               "foreign",
                               {},
                               station,
                               w.display,
                               w.set.version,
                               w.Prices(),
                               "consigne que le siège n'a pas publiée"});
}

Result<void> Store::RecordForeign(const std::string& station, const WantedSet& w) {
    return Change([&] { return NoteForeign(station, w); });
}

// Removes the stored report, so LoadFacts no longer gives one for this display until another
// arrives.
Result<void> Store::ClearReport(const std::string& station, const std::string& display,
                                Instant at) {
    return Change([&] { return NoteCleared(kClearReport, "report", station, display, at); });
}

Result<void> Store::ClearWanted(const std::string& station, const std::string& display,
                                Instant at) {
    return Change([&] { return NoteCleared(nullptr, "wanted", station, display, at); });
}

// `sql`, when given, must take the station as ?1 and the display as ?2. Deleting a row that is not
// there succeeds, so the trail entry is asked for either way.
Result<void> Store::NoteCleared(const char* sql, const char* action, const std::string& station,
                                const std::string& display, Instant at) {
    // A desired set gone from the broker changes nothing head office wants.
    if (sql != nullptr) {
        Use st{Statement(sql)};
        if (st != nullptr) {
            Bind(st, 1, station);
            Bind(st, 2, display);
        }
        if (auto r = Run(st); !r) return r;
    }
    return AppendStationAudit({0, at, "", action, {}, station, display, "", {}, "cleared"});
}

// Applies the facts in the order given, so of two reports for the same display the later one
// stays. The first failure ends the batch and is returned; an empty batch succeeds.
Result<void> Store::Record(const std::vector<FleetFact>& facts) {
    return Change([&]() -> Result<void> {
        for (const FleetFact& f : facts) {
            Result<void> r;
            // The kind says which fields must be filled, as they are read without a test: `report`
            // for Report, `wanted` for Wanted, `journal` and `head` for Head.
            switch (f.kind) {
                case FleetFact::Status: r = NoteStatus(f.station, f.presence, f.at); break;
                case FleetFact::Report: r = NoteReport(f.station, *f.report); break;
                case FleetFact::Head: r = NoteHead(f); break;
                case FleetFact::Wanted: r = NoteForeign(f.station, *f.wanted); break;
                case FleetFact::ReportCleared:
                    r = NoteCleared(kClearReport, "report", f.station, f.display, f.at);
                    break;
                case FleetFact::WantedCleared:
                    r = NoteCleared(nullptr, "wanted", f.station, f.display, f.at);
                    break;
            }
            if (!r) return r;
        }
        return {};
    });
}

// Adds a row for each head and never updates one, as the triggers on journal_heads refuse changes.
// The highest id is therefore a station's latest head, and LoadFacts picks its marks by the
// verdict text stored here.
Result<void> Store::WriteHead(const std::string& station, const wire::JournalReported& j,
                              const char* verdict, Instant at) {
    Use st{Statement(
        "INSERT INTO journal_heads (station, received_ms, place, head, key, intact, verdict) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")};
    if (st != nullptr) {
        Bind(st, 1, station);
        Bind(st, 2, at);
        Bind(st, 3, j.place);
        Bind(st, 4, j.head);
        Bind(st, 5, j.key);
        Bind(st, 6, std::int64_t{j.intact});
        Bind(st, 7, std::string(verdict));
    }
    return Run(st);
}

namespace {

// Shortens the head and the key to their first 16 characters for reading; journal_heads keeps them
// whole. A shorter text is taken entire. At place 120 with an empty key, the result ends in "au
// rang 120" and the key part is left out.
std::string HeadDetail(const std::string& words, const wire::JournalReported& j) {
    return words + " : tête " + j.head.substr(0, 16) + "… au rang " + std::to_string(j.place) +
           (j.key.empty() ? "" : ", clé " + j.key.substr(0, 16) + "…");
}

}  // namespace

// Every head that was news, kept, an alarm also in the trail, within the
// station's hour; the first alarm whatever the hour has used.
Result<void> Store::NoteHead(const FleetFact& f) {
    // Both writes sit in one callback so that the two paths at the end of the method run the same
    // steps. The head goes in first, whatever its verdict.
    auto write = [&]() -> Result<void> {
        if (auto r = WriteHead(f.station, *f.journal, fleet::HeadCode(*f.head), f.at); !r) return r;
        // A head that raises no alarm stops here: it has its row in journal_heads but no entry in
        // the audit trail.
        if (!fleet::HeadAlarm(*f.head)) return {};
        return AppendAudit({0,
                            f.at,
                            "",
                            "journal",
                            {},
                            f.station,
                            f.display,
                            "",
                            {},
                            HeadDetail(fleet::HeadWords(*f.head), *f.journal)});
    };
    // A new alarm runs the writes directly, so the station's earlier rows of the hour cannot hold
    // it back. Other heads, repeated alarms included, go through StationRows.
    return f.newAlarm ? write() : StationRows(f.station, f.at, write);
}

// Ends a station's alarm without touching the rows that raised it. The new 'accepted' row becomes
// both its latest head and its latest mark, so LoadFacts gives no mark until a later alarm adds a
// newer row.
Result<void> Store::AcceptJournal(const std::string& station, const wire::JournalReported& head,
                                  const std::string& user, Instant now) {
    return Change([&]() -> Result<void> {
        if (auto r = WriteHead(station, head, kAcceptedHead, now); !r) return r;
        return AppendAudit({0,
                            now,
                            user,
                            "journal",
                            {},
                            station,
                            "",
                            "",
                            {},
                            HeadDetail("journal accepté", head)});
    });
}

Result<std::vector<StationFacts>> Store::LoadFacts() {
    // Held across all five queries, so that no other holder of this mutex can change the tables
    // between one and the next.
    std::lock_guard lock(mutex_);
    std::vector<StationFacts> out;
    // The order by name is a condition of the binary search in `find`, not a matter of display.
    Use st{Statement("SELECT name, grp, presence, presence_ms FROM stations ORDER BY name")};
    if (st == nullptr) return tl::unexpected(Fault());
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        StationFacts s;
        s.station = Text(st, 0);
        s.group = Text(st, 1);
        s.presence = wire::ParsePresence(Text(st, 2));
        s.presenceSince = MaybeTime(st, 3);
        out.push_back(std::move(s));
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    // Both tables are ordered by station, as `out` is.
    auto find = [&](const std::string& name) -> StationFacts* {
        // SQLite's default collation compares text byte by byte, as std::string does, so both
        // agree on the order even for accented names. Another collation on the name column would
        // make this search miss stations.
        auto it = std::lower_bound(
            out.begin(), out.end(), name,
            [](const StationFacts& s, const std::string& n) { return s.station < n; });
        // The pointer leads into `out`, which must not grow or be sorted again while it is in use;
        // after the first loop only the elements themselves are filled.
        return it != out.end() && it->station == name ? &*it : nullptr;
    };
    Use reports{Statement(
        "SELECT station, display, version, progress, shown, sp98, sp95, super, go, gpl, go_froid, "
        "shown_ms, retry_ms, message, received_ms, shown_version FROM display_reports "
        "ORDER BY station, display")};
    if (reports == nullptr) return tl::unexpected(Fault());
    while ((rc = sqlite3_step(reports)) == SQLITE_ROW) {
        StationFacts* s = find(Text(reports, 0));
        // No foreign key ties a report to a station, so a row with an unknown name is passed over
        // rather than treated as an error.
        if (s == nullptr) continue;
        DisplayReport r;
        r.display = Text(reports, 1);
        r.said.version = Text(reports, 2);
        r.said.state = wire::SetStateOrUnknown(Text(reports, 3));
        if (sqlite3_column_int(reports, 4) != 0) r.said.shown = Prices(reports, 5);
        r.said.shownAt = MaybeStationTime(reports, 11);
        r.said.retryAt = MaybeStationTime(reports, 12);
        r.message = Text(reports, 13);
        r.receivedAt = Time(reports, 14);
        r.said.shownVersion = Text(reports, 15);
        s->reports.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    // What head office wants on a display is its latest publication there,
    // never what the broker held: a set pushed past head office is not its own.
    Use wanted{
        Statement("SELECT ps.station, p.display, pu.version, p.sp98, p.sp95, p.super, p.go, p.gpl, "
                  "p.go_froid, p.at_ms, pu.at_ms, p.force FROM publications pu "
                  "JOIN proposals p ON p.id = pu.proposal_id "
                  "JOIN proposal_stations ps ON ps.proposal_id = pu.proposal_id "
                  "WHERE pu.id = (SELECT max(pu2.id) FROM publications pu2 "
                  "JOIN proposals p2 ON p2.id = pu2.proposal_id "
                  "JOIN proposal_stations ps2 ON ps2.proposal_id = pu2.proposal_id "
                  "WHERE ps2.station = ps.station AND p2.display = p.display) "
                  "ORDER BY ps.station, p.display")};
    if (wanted == nullptr) return tl::unexpected(Fault());
    // The inner query finds the newest publication for each pair of station and display. If
    // publication 7 sent a display's prices to st-1 and st-2, and 9 sent new ones to st-1 alone,
    // st-1 gets 9 and st-2 keeps 7. A set whose start time is still to come counts at once, since
    // at_ms is not tested.
    while ((rc = sqlite3_step(wanted)) == SQLITE_ROW) {
        StationFacts* s = find(Text(wanted, 0));
        if (s == nullptr) continue;
        // Head office's own sets name only the products they give.
        s->wanted.push_back({Text(wanted, 1),
                             {Text(wanted, 2), wire::NameGiven(Prices(wanted, 3)),
                              MaybeTime(wanted, 9), sqlite3_column_int(wanted, 11) != 0},
                             Time(wanted, 10)});
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    // The last head of each station, and its last alarm.
    Use heads{
        Statement("SELECT station, place, head, key, intact FROM journal_heads WHERE id IN "
                  "(SELECT max(id) FROM journal_heads GROUP BY station)")};
    if (heads == nullptr) return tl::unexpected(Fault());
    // These rows come in no set order, which does no harm: `find` looks up each name by itself,
    // and the grouping gives at most one row per station.
    while ((rc = sqlite3_step(heads)) == SQLITE_ROW) {
        StationFacts* s = find(Text(heads, 0));
        if (s == nullptr) continue;
        s->journalHead = wire::JournalReported{Text(heads, 2), sqlite3_column_int64(heads, 1),
                                               Text(heads, 3), sqlite3_column_int(heads, 4) != 0};
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    Use marks{
        Statement("SELECT station, verdict, received_ms FROM journal_heads WHERE id IN "
                  "(SELECT max(id) FROM journal_heads WHERE verdict IN ('altered', 'replaced', "
                  "'key_changed', 'accepted') GROUP BY station)")};
    if (marks == nullptr) return tl::unexpected(Fault());
    // Only the four verdicts named in the query count, so an ordinary head does not end an alarm.
    // With row 5 'altered' and row 8 of another verdict, the mark still comes from 5 while
    // journalHead comes from 8; an 'accepted' row 9 would end it. The last name must stay equal to
    // kAcceptedHead.
    while ((rc = sqlite3_step(marks)) == SQLITE_ROW) {
        StationFacts* s = find(Text(marks, 0));
        if (s == nullptr) continue;
        s->journalMark = fleet::HeadNamed(Text(marks, 1));  // none once accepted
        // The instant is that of the newest alarm row, so a further alarm stored before the
        // journal is accepted moves it forward.
        if (s->journalMark) s->journalMarkSince = Time(marks, 2);
    }
    if (rc != SQLITE_DONE) return tl::unexpected(Fault());
    return out;
}

}  // namespace totem::office
