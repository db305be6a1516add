#include "fleet/fleet_tables.h"

#include <nlohmann/json.hpp>

#include "fleet/journal_head.h"

namespace totem::fleet {
namespace {

using wire::SetState;

// Each code point counts for one column: "ÉTAT" is 5 bytes but 4 wide.
std::size_t Width(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // UTF-8 continuation bytes add nothing
    return n;
}

std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

// What the retained reports of the station's displays say of its journal.
std::optional<HeadVerdict> JournalAlarm(const StationView& s) {
    std::vector<wire::JournalReported> heads;
    for (const auto& d : s.displays)
        if (d.reported && d.reported->journal) heads.push_back(*d.reported->journal);
    return CheckHeads(std::move(heads));
}

// The sentence that says most: the station's own message, else the last
// exchange's.
std::string MessageOf(const std::optional<wire::Reported>& r) {
    if (!r) return "";
    if (!r->message.empty()) return r->message;
    return r->last ? r->last->message : "";
}

// The station's UTC offset, read from its own times, to show head office's
// instants as the station reads them; UTC when it never gave one.
std::optional<int> OffsetOf(const std::optional<wire::Reported>& r) {
    if (!r) return std::nullopt;
    for (const auto* t : {&r->shownAt, &r->retryAt}) {
        if (*t) return (*t)->offsetMinutes;
    }
    if (r->last && r->last->at) return r->last->at->offsetMinutes;
    return std::nullopt;
}

std::string RetryWords(const std::optional<wire::Reported>& r, bool utc) {
    if (!r || !r->retryAt) return "";
    return "nouvel essai à " + wire::ClockWords(*r->retryAt, utc);
}

// What the sign shows instead of head office's set, and since when.
std::string DriftWords(const std::optional<wire::Reported>& r, bool utc) {
    if (!r || !r->shown) return "l'afficheur ne montre rien de connu";
    std::string words;
    if (r->shownOrigin == wire::Origin::Mqtt ||
        (r->shownOrigin == wire::Origin::Refresh && !r->shownVersion.empty()))
        words = "autre consigne du siège (version " + OrDash(r->shownVersion) + ")";
    else
        words = "changement local (" + OriginWords(r->shownOrigin) + ")";
    if (r->shownAt) words += " le " + wire::DateTimeWords(*r->shownAt, utc);
    return words;
}

}  // namespace

std::string PresenceWords(const std::optional<wire::Presence>& p) {
    return p ? wire::PresenceWords(*p) : "?";
}

std::string ShownWords(const std::optional<PriceTexts>& shown) {
    std::string out;
    if (shown) {
        // An empty text is a product without a price and is skipped. The index is shared with
        // kProducts, so prices and labels must keep the same order.
        for (std::size_t i = 0; i < shown->size(); ++i) {
            if ((*shown)[i].empty()) continue;
            if (!out.empty()) out += "  ";
            out += std::string(kProducts[i].label) + " " + (*shown)[i];
        }
    }
    return OrDash(out);
}

std::string OriginWords(const std::optional<wire::Origin>& origin) {
    return wire::OriginWords(origin.value_or(wire::Origin::Unknown));
}

// Goes over the rows twice, since no cell can be padded before the widest of its column is known.
// Rows may have fewer cells than others, as StatusTable's do for a station without displays.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus two: under "STATION" (7 wide), a name 3 wide gets 7
            // - 3 + 2 = 6 spaces. The subtraction cannot go below zero, as the width is the
            // largest of the column. The row's last cell gets no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string PushStateWords(const PushTracker& push, const PushTarget& t, bool final, bool utc) {
    const SignState s = push.StateOf(t, final);
    const auto state = t.report ? std::optional(t.report->state) : std::nullopt;
    switch (s) {
        case SignState::InStep: return "appliqué";
        case SignState::Drift:
            return wire::SetStateWords(state == SetState::Cancelled ? SetState::Cancelled
                                                                    : SetState::Superseded);
        case SignState::Pending:
            if (state == SetState::Failed) return "en cours (" + RetryWords(t.report, utc) + ")";
            return state == SetState::Pending && !final ? wire::SetStateWords(SetState::Pending)
                                                        : "en cours";
        default: return wire::SignStateWords(s);
    }
}

std::string PushMessage(const PushTracker& push, const PushTarget& t, bool final, bool utc) {
    const SignState s = push.StateOf(t, final);
    if (!t.refusal.empty()) return t.refusal;
    switch (s) {
        case SignState::Offline: return "la station recevra les prix à son retour";
        case SignState::NoAnswer: return "pas de confirmation dans le délai";
        case SignState::Failed: {
            const std::string retry = RetryWords(t.report, utc);
            const std::string message = MessageOf(t.report);
            return message + (retry.empty() ? "" : (message.empty() ? "" : " ; ") + retry);
        }
        case SignState::Pending:
            if (final && t.report && t.report->state != SetState::Pending)
                return "pas encore appliqué à la fin de l'attente";
            return MessageOf(t.report);
        default: return MessageOf(t.report);
    }
}

std::string PushTable(const PushTracker& push, bool utc) {
    std::vector<std::vector<std::string>> rows{{"STATION", "ÉTAT", "PRIX AFFICHÉS", "MESSAGE"}};
    for (const auto& t : push.Targets()) {
        // `final` is true for both calls, so the table suits a push that has stopped waiting.
        rows.push_back({t.station, PushStateWords(push, t, true, utc),
                        ShownWords(t.report ? t.report->shown : std::nullopt),
                        PushMessage(push, t, true, utc)});
    }
    return FormatTable(rows);
}

std::string StatusTable(const std::vector<StationView>& stations, bool utc) {
    std::vector<std::vector<std::string>> rows{
        {"STATION", "PRÉSENCE", "AFFICHEUR", "ÉTAT", "PRIX AFFICHÉS", "DEPUIS", "DÉTAIL"}};
    for (const auto& s : stations) {
        if (s.displays.empty()) rows.push_back({s.station, PresenceWords(s.presence)});
        const auto journal = JournalAlarm(s);
        for (const auto& d : s.displays) {
            const auto& r = d.reported;
            const SignState state = StateOf(s, d);
            std::string words = wire::SignStateWords(state), detail;
            switch (state) {
                case SignState::Drift: detail = DriftWords(r, utc); break;
                case SignState::Pending:
                    if (r && r->state == SetState::Failed) {
                        words += " (" + RetryWords(r, utc) + ")";
                        detail = MessageOf(r);
                    } else if (d.desired && d.desired->at) {
                        const int offset = OffsetOf(r).value_or(0);
                        detail = "prévu le " +
                                 wire::DateTimeWords({*d.desired->at, offset}, utc || !OffsetOf(r));
                    }
                    break;
                case SignState::Rejected: detail = MessageOf(r); break;
                case SignState::Offline: detail = "recevra les prix à son retour"; break;
                case SignState::NoAnswer: detail = "n'a pas encore répondu à cette consigne"; break;
                case SignState::NoDesired:
                    if (r && r->shown) detail = OriginWords(r->shownOrigin);
                    break;
                default: break;
            }
            if (journal)
                detail = "« " + std::string(HeadWords(*journal)) + " »" +
                         (detail.empty() ? "" : " ; " + detail);
            rows.push_back({s.station, PresenceWords(s.presence), d.display, words,
                            ShownWords(r ? r->shown : std::nullopt),
                            r && r->shownAt ? wire::DateTimeWords(*r->shownAt, utc) : "-", detail});
        }
    }
    return FormatTable(rows);
}

std::string StatusJson(const std::vector<StationView>& stations) {
    using nlohmann::json;
    json out = json::array();
    for (const auto& s : stations) {
        json displays = json::array();
        for (const auto& d : s.displays) {
            json reported = nullptr;
            if (d.reported) reported = json::parse(wire::ReportedJson(*d.reported));
            const SignState state = StateOf(s, d);
            displays.push_back({{"display", d.display},
                                {"desired_version",
                                 d.desiredVersion.empty() ? json(nullptr) : json(d.desiredVersion)},
                                {"state", wire::SignStateCode(state)},
                                {"shows_desired", state == SignState::InStep},
                                {"reported", reported}});
        }
        const auto journal = JournalAlarm(s);
        out.push_back(
            {{"station", s.station},
             {"presence", s.presence ? json(wire::PresenceCode(*s.presence)) : json(nullptr)},
             {"in_step", StationInStep(s)},
             {"journal", journal ? json(HeadCode(*journal)) : json(nullptr)},
             {"displays", displays}});
    }
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace totem::fleet
