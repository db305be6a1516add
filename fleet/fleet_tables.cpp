#include "fleet/fleet_tables.h"

#include <nlohmann/json.hpp>

namespace totem::fleet {
namespace {

std::size_t Width(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // UTF-8 continuation bytes add nothing
    return n;
}

std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

std::string Presence(const std::string& p) {
    if (p == "online") return "en ligne";
    if (p == "offline") return "hors ligne";
    return "?";
}

// The sentence that says most: the station's own message, else the last
// exchange's.
std::string MessageOf(const std::optional<Reported>& r) {
    if (!r) return "";
    if (!r->message.empty()) return r->message;
    return r->last ? r->last->message : "";
}

}  // namespace

std::string StateWords(const std::string& state) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"pending", "en attente"}, {"sending", "envoi"},        {"applied", "appliqué"},
        {"failed", "échec"},       {"superseded", "remplacé"},  {"cancelled", "annulé"},
        {"rejected", "refusé"},    {"none", "aucune consigne"},
    };
    if (state.empty()) return "sans réponse";
    for (const auto& [code, words] : kWords) {
        if (state == code) return words;
    }
    return state;
}

std::string ShownWords(const std::optional<PriceTexts>& shown) {
    std::string out;
    if (shown) {
        for (std::size_t i = 0; i < shown->size(); ++i) {
            if ((*shown)[i].empty()) continue;
            if (!out.empty()) out += "  ";
            out += std::string(kProducts[i].label) + " " + (*shown)[i];
        }
    }
    return OrDash(out);
}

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
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string PushTable(const PushTracker& push) {
    std::vector<std::vector<std::string>> rows{{"STATION", "ÉTAT", "PRIX AFFICHÉS", "MESSAGE"}};
    for (const auto& t : push.Targets()) {
        const auto& r = t.report;
        rows.push_back({t.station, StateWords(r ? r->state : ""),
                        ShownWords(r ? r->shown : std::nullopt),
                        r ? MessageOf(r) : "pas de confirmation dans le délai"});
    }
    return FormatTable(rows);
}

std::string StatusTable(const std::vector<StationView>& stations) {
    std::vector<std::vector<std::string>> rows{{"STATION", "PRÉSENCE", "AFFICHEUR", "VOULU",
                                                "SIGNALÉ", "ÉTAT", "PRIX AFFICHÉS", "DEPUIS",
                                                "MESSAGE"}};
    for (const auto& s : stations) {
        if (s.displays.empty()) rows.push_back({s.station, Presence(s.presence)});
        for (const auto& d : s.displays) {
            const auto& r = d.reported;
            rows.push_back({s.station, Presence(s.presence), d.display, OrDash(d.desiredVersion),
                            OrDash(r ? r->version : ""), StateWords(r ? r->state : ""),
                            ShownWords(r ? r->shown : std::nullopt), OrDash(r ? r->shownAt : ""),
                            MessageOf(r)});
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
            if (d.reported) reported = json::parse(ReportedJson(*d.reported));
            displays.push_back({{"display", d.display},
                                {"desired_version",
                                 d.desiredVersion.empty() ? json(nullptr) : json(d.desiredVersion)},
                                {"reported", reported},
                                {"shows_desired", ShowsDesired(d)}});
        }
        out.push_back({{"station", s.station},
                       {"presence", s.presence.empty() ? json(nullptr) : json(s.presence)},
                       {"in_step", StationInStep(s)},
                       {"displays", displays}});
    }
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace totem::fleet
