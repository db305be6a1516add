#include "office/board.h"

#include <algorithm>
#include <map>

namespace totem::office {
namespace {

struct StateNames {
    SignState state;
    const char* code;
    const char* words;
};
constexpr std::array<StateNames, kSignStates> kStates{{
    {SignState::HorsLigne, "hors_ligne", "hors ligne"},
    {SignState::Refuse, "refuse", "refusé"},
    {SignState::Echec, "echec", "échec"},
    {SignState::Ecart, "ecart", "écart"},
    {SignState::EnCours, "en_cours", "en cours"},
    {SignState::AJour, "a_jour", "à jour"},
}};

// Unknown times sort first: a station that never said is the oldest news.
bool EarlierSince(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    if (!a || !b) return !a && b;
    return *a < *b;
}

DisplayLine DisplayLineFor(const StationFacts& s, const DisplayReport* r, const WantedSet* w,
                           Instant now, const BoardSettings& settings) {
    DisplayLine line;
    line.display = r ? r->display : w->display;
    if (r) {
        line.shown = r->shown;
        line.retryAt = r->retryAt;
        line.message = r->message;
    }
    if (w) line.wanted = *w;
    auto set = [&](SignState state, std::optional<Instant> since) {
        line.state = state;
        line.since = since;
        return line;
    };
    if (s.presence != Presence::Online) return set(SignState::HorsLigne, s.presenceSince);
    const std::optional<Instant> shownSince =
        r ? (r->shownSince ? r->shownSince : r->receivedAt) : std::nullopt;
    if (!w) return set(SignState::AJour, shownSince);
    if (r && r->shown && ShowsPrices(*r->shown, w->prices))
        return set(SignState::AJour, r->shownSince ? r->shownSince : w->publishedAt);

    const Instant due = w->at && *w->at > w->publishedAt ? *w->at : w->publishedAt;
    const Instant deadline = due + settings.convergeWithin;
    line.late = now > deadline;
    if (!r || r->version != w->version) return set(SignState::EnCours, w->publishedAt);
    switch (r->progress) {
        case SetProgress::Rejected: return set(SignState::Refuse, r->receivedAt);
        case SetProgress::Failed:
            if (line.late) return set(SignState::Echec, deadline);
            return set(SignState::EnCours, w->publishedAt);
        case SetProgress::Applied:
        case SetProgress::Superseded:
        case SetProgress::Cancelled:
            // Our set went through or was put aside, and the sign shows
            // something else: changed at the station.
            line.late = false;
            return set(SignState::Ecart, shownSince);
        case SetProgress::Pending:
        case SetProgress::Sending:
        case SetProgress::Unknown: break;
    }
    return set(SignState::EnCours, w->publishedAt);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

const char* SignStateCode(SignState state) { return kStates[static_cast<std::size_t>(state)].code; }

const char* SignStateWords(SignState state) {
    return kStates[static_cast<std::size_t>(state)].words;
}

std::optional<SignState> ParseSignState(std::string_view code) {
    for (const auto& s : kStates) {
        if (code == s.code) return s.state;
    }
    return std::nullopt;
}

bool ShowsPrices(const PriceTexts& shown, const PriceTexts& wanted) {
    for (std::size_t p = 0; p < wanted.size(); ++p) {
        if (!wanted[p].empty() && shown[p] != wanted[p]) return false;
    }
    return true;
}

BoardLine LineFor(const StationFacts& s, Instant now, const BoardSettings& settings) {
    BoardLine line;
    line.station = s.station;
    line.group = s.group;
    std::map<std::string, std::pair<const DisplayReport*, const WantedSet*>> displays;
    for (const auto& r : s.reports) displays[r.display].first = &r;
    for (const auto& w : s.wanted) displays[w.display].second = &w;
    for (const auto& [name, rw] : displays)
        line.displays.push_back(DisplayLineFor(s, rw.first, rw.second, now, settings));

    if (line.displays.empty()) {
        line.state = s.presence == Presence::Online ? SignState::AJour : SignState::HorsLigne;
        line.since = s.presenceSince;
        return line;
    }
    const DisplayLine* worst = &line.displays.front();
    for (const auto& d : line.displays) {
        line.late = line.late || d.late;
        if (d.state < worst->state ||
            (d.state == worst->state && EarlierSince(d.since, worst->since)))
            worst = &d;
    }
    line.state = worst->state;
    line.since = worst->since;
    return line;
}

std::vector<BoardLine> BuildBoard(const std::vector<StationFacts>& stations, Instant now,
                                  const BoardSettings& settings) {
    std::vector<BoardLine> lines;
    lines.reserve(stations.size());
    for (const auto& s : stations) lines.push_back(LineFor(s, now, settings));
    return lines;
}

bool NeedsAttentionBefore(const BoardLine& a, const BoardLine& b) {
    if (a.state != b.state) return a.state < b.state;
    if (a.late != b.late) return a.late;
    if (a.since != b.since) return EarlierSince(a.since, b.since);
    return a.station < b.station;
}

BoardPage QueryBoard(const std::vector<BoardLine>& lines, const BoardQuery& query) {
    BoardPage page;
    const std::string text = Lower(query.text);
    std::vector<const BoardLine*> matching;
    for (const auto& line : lines) {
        if (!query.group.empty() && line.group != query.group) continue;
        if (!text.empty() && Lower(line.station).find(text) == std::string::npos &&
            Lower(line.group).find(text) == std::string::npos)
            continue;
        ++page.counts[static_cast<std::size_t>(line.state)];
        if (!query.states.empty() &&
            std::find(query.states.begin(), query.states.end(), line.state) == query.states.end())
            continue;
        matching.push_back(&line);
    }
    page.matching = matching.size();
    if (query.offset >= matching.size() || query.limit == 0) return page;
    const std::size_t end = std::min(matching.size(), query.offset + query.limit);
    const auto before = [](const BoardLine* a, const BoardLine* b) {
        return NeedsAttentionBefore(*a, *b);
    };
    // Only the lines up to the page's end need their order.
    std::partial_sort(matching.begin(), matching.begin() + static_cast<std::ptrdiff_t>(end),
                      matching.end(), before);
    for (std::size_t i = query.offset; i < end; ++i) page.lines.push_back(*matching[i]);
    return page;
}

}  // namespace totem::office
