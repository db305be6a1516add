/*
 * Turns the facts held on each station into board lines, then filters, counts, sorts and pages
 * them. LineFor gathers a station's reports, wanted sets and foreign sets by display, has
 * DisplayLineFor judge each one, and gives the station the state of its worst display. QueryBoard
 * works on finished lines and looks at no facts again. Comparisons between states rely on the
 * order in which SignState lists them, so reordering that enum reorders the board.
 */
#include "office/board.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "office/report_adapter.h"

namespace totem::office {
namespace {

// Unknown times sort first: a station that never said is the oldest news.
bool EarlierSince(const std::optional<Instant>& a, const std::optional<Instant>& b) {
    // True only when a is unknown and b is known. Two unknown times compare equal, which keeps
    // this a strict ordering that the sort can use.
    if (!a || !b) return !a && b;
    return *a < *b;
}

// Pointers into the vectors of one StationFacts, good only while those vectors stay unchanged.
// Null means the station has nothing of that kind for the display.
struct DisplayFacts {
    const DisplayReport* report = nullptr;
    const WantedSet* wanted = nullptr;
    const WantedSet* foreign = nullptr;
};

DisplayLine DisplayLineFor(const StationFacts& s, const std::string& display,
                           const DisplayFacts& facts, Instant now, const BoardSettings& settings) {
    const DisplayReport* r = facts.report;
    const WantedSet* w = facts.wanted;
    DisplayLine line;
    line.display = display;
    if (facts.foreign) line.foreign = *facts.foreign;
    if (r) {
        line.shown = r->said.shown;
        line.retryAt = r->RetryAt();
        line.message = r->message;
    }
    if (w) line.wanted = *w;
    std::optional<Instant> deadline;
    if (w) {
        // A set is due at its own time or at its publication, whichever is later. Published at
        // 10:00 for 12:00 with five minutes to converge, its deadline is 12:05; for 09:00, it is
        // 10:05.
        const Instant due = w->set.at && *w->set.at > w->publishedAt ? *w->set.at : w->publishedAt;
        deadline = due + settings.convergeWithin;
    }
    // With nothing wanted there is no deadline, so the display cannot be overdue.
    const bool overdue = deadline && now > *deadline;
    std::optional<wire::Reported> reported;
    if (r) reported = r->said;
    line.state =
        fleet::AssessSign(w ? w->set.version : std::string(), reported, s.presence, overdue);
    // Since when the state holds: what each state answers to.
    const std::optional<Instant> shownSince =
        r ? (r->ShownSince() ? r->ShownSince() : r->receivedAt) : std::nullopt;
    // The cases read r and w without testing them, so they count on AssessSign giving InStep and
    // Rejected only with a report, and Pending and NoAnswer only with a wanted set.
    switch (line.state) {
        case SignState::InStep:
            line.since = r->ShownSince() ? r->ShownSince() : w->publishedAt;
            break;
        case SignState::Drift:
        case SignState::NoDesired: line.since = shownSince; break;
        case SignState::Rejected: line.since = r->receivedAt; break;
        case SignState::Failed: line.since = deadline; break;
        case SignState::Offline: line.since = s.presenceSince; break;
        case SignState::Pending:
        case SignState::NoAnswer: line.since = w->publishedAt; break;
    }
    // Drift and Rejected are not marked late even past the deadline: only states still waiting for
    // the set, or that ran out of time, are.
    line.late = overdue && (line.state == SignState::Pending || line.state == SignState::NoAnswer ||
                            line.state == SignState::Offline || line.state == SignState::Failed);
    return line;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters are folded; accented ones keep their bytes, so "É" does not match "é"
        // in a search.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// Compares sizes without the sign but keeps the sign in the result: -30 on a median of 1500
// (-0.02) wins over +15 (0.01). On a tie the first product stays; an empty market gives nullopt.
std::optional<MarketGap> LargestGap(const std::vector<wire::MarketReported>& market) {
    std::optional<MarketGap> largest;
    for (const auto& m : market) {
        const MarketGap g{m.product, m.gap, m.median};
        if (!largest || std::abs(g.Share()) > std::abs(largest->Share())) largest = g;
    }
    return largest;
}

// Only products present in both reports count, so a first report gives nullopt. A median going
// from 1500 to 1545 is a move of 0.03, beyond the default share of 0.02.
std::optional<MedianMove> LargestMove(const std::vector<wire::MarketReported>& before,
                                      const std::vector<wire::MarketReported>& now) {
    std::optional<MedianMove> largest;
    for (const auto& m : now) {
        for (const auto& b : before) {
            if (b.product != m.product) continue;
            const MedianMove move{m.product, b.median, m.median};
            if (!largest || std::abs(move.Share()) > std::abs(largest->Share())) largest = move;
        }
    }
    return largest;
}

BoardLine LineFor(const StationFacts& s, Instant now, const BoardSettings& settings) {
    BoardLine line;
    line.station = s.station;
    line.name = s.name;
    line.gap = LargestGap(s.market);
    if (line.gap) line.gapSince = s.marketSince;
    line.farFromMedian = line.gap && std::abs(line.gap->Share()) > settings.gapToMedian;
    line.medianMove = LargestMove(s.marketBefore, s.market);
    line.medianMoved = line.medianMove && std::abs(line.medianMove->Share()) > settings.medianMove;
    line.group = s.group;
    line.presence = s.presence;
    line.presenceSince = s.presenceSince;
    line.journal = s.journalMark;
    line.journalSince = s.journalMarkSince;
    // The three lists meet here by display name, so a display known from just one of them still
    // gets its line. The map's order is what sorts the displays by name.
    std::map<std::string, DisplayFacts> displays;
    for (const auto& r : s.reports) displays[r.display].report = &r;
    for (const auto& w : s.wanted) displays[w.display].wanted = &w;
    for (const auto& f : s.foreign) displays[f.display].foreign = &f;
    for (const auto& [name, facts] : displays)
        line.displays.push_back(DisplayLineFor(s, name, facts, now, settings));

    // No display means no sign to judge: the state stays NoDesired and its time is that of the
    // station's presence.
    if (line.displays.empty()) {
        line.since = s.presenceSince;
        return line;
    }
    const DisplayLine* worst = &line.displays.front();
    for (const auto& d : line.displays) {
        // One late display makes the station late, even when another display is the worst.
        line.late = line.late || d.late;
        // A smaller state is worse; between equal states the one that has held longest wins, an
        // unknown time counting as the longest.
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

// An unknown presence counts as away, since an empty optional differs from Online. The station id
// comes last so that lines otherwise equal keep the same order from one page to the next.
bool NeedsAttentionBefore(const BoardLine& a, const BoardLine& b) {
    if (a.state != b.state) return a.state < b.state;
    const bool awayA = a.presence != Presence::Online, awayB = b.presence != Presence::Online;
    if (awayA != awayB) return awayA;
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
            Lower(line.name).find(text) == std::string::npos &&
            Lower(line.group).find(text) == std::string::npos)
            continue;
        if (query.farFromMedian && !line.farFromMedian) continue;
        // Counted before the state filter; below it, the states not asked for would all show zero.
        ++page.counts[static_cast<std::size_t>(line.state)];
        if (!query.states.empty() &&
            std::find(query.states.begin(), query.states.end(), line.state) == query.states.end())
            continue;
        matching.push_back(&line);
    }
    page.matching = matching.size();
    // Past the last line the page is empty but still carries its counts and total. This also keeps
    // the offset below the end computed next.
    if (query.offset >= matching.size() || query.limit == 0) return page;
    // With 120 matching, an offset of 100 and a limit of 50, the end is 120 and the page has 20
    // lines.
    const std::size_t end = std::min(matching.size(), query.offset + query.limit);
    const auto before = [byGap = query.byGap](const BoardLine* a, const BoardLine* b) {
        // A gap of -0.06 comes before one of 0.04. Equal gaps, and pairs with no gap at all, fall
        // through to the order by attention.
        if (byGap && (a->gap || b->gap)) {
            if (!a->gap || !b->gap) return a->gap.has_value();
            const double x = std::abs(a->gap->Share()), y = std::abs(b->gap->Share());
            if (x != y) return x > y;
        }
        return NeedsAttentionBefore(*a, *b);
    };
    // Only the lines up to the page's end need their order.
    std::partial_sort(matching.begin(), matching.begin() + static_cast<std::ptrdiff_t>(end),
                      matching.end(), before);
    for (std::size_t i = query.offset; i < end; ++i) page.lines.push_back(*matching[i]);
    return page;
}

}  // namespace totem::office
