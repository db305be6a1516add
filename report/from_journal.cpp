/*
 * Builds the report's data from journal queries. ReportFromJournal picks the displays, has Display
 * gather the facts of each, then adds what the chain check found. Display reads the exchanges in
 * the order the journal gives them, and each one either opens a failure or closes earlier ones and
 * may start a new shown set. The declaration checks go through a second loop of the same kind,
 * where a new check closes the span before it. ParisDays stands apart: it turns two dates into the
 * bounds a ReportRequest takes.
 */
#include "from_journal.h"

#include <charconv>
#include <map>

#include "declaration/paris_time.h"

namespace totem::report {

namespace {

using journal::ExchangeRecord;
using journal::PriceSet;

// Rounds down to the second, so 10:00:05.900 becomes 10:00:05 and a time never moves later than
// the journal has it.
Instant Seconds(platform::Instant t) { return std::chrono::floor<std::chrono::seconds>(t); }
platform::Instant Millis(Instant t) { return platform::Instant(t); }

std::optional<declaration::CheckState> StateOfCode(const std::string& code) {
    using declaration::CheckState;
    // A state absent from this list comes back as nullopt, and Display then leaves its checks out.
    // A state added to the enum has to be added here too.
    for (const CheckState s :
         {CheckState::Conforme, CheckState::Ecart, CheckState::DeclarationAncienne,
          CheckState::NonDeclare, CheckState::RuptureDeclaree, CheckState::EnAttente,
          CheckState::NonAffiche, CheckState::SansEquivalent}) {
        if (code == declaration::StateCode(s)) return s;
    }
    return std::nullopt;
}

// A key that is not in kProducts gives an empty label, which DeclarationSpan takes as a fuel not
// shown on the sign.
const char* ProductLabel(const std::string& key) {
    for (const Product& p : kProducts) {
        if (key == p.key) return p.label;
    }
    return "";
}

// What the sign showed: one line per change of its prices, a refresh or
// the same prices sent again being no change.
void AddShown(std::vector<ShownSet>& sets, const PriceSet& s, Instant ack) {
    // Only the prices are compared: a new set id with the same prices leaves the earlier line with
    // its own id and start.
    if (!sets.empty() && sets.back().prices == s.prices) return;
    // The old line ends at the instant the new one starts, so the lines neither overlap nor leave
    // a gap.
    if (!sets.empty()) sets.back().to = ack;
    sets.push_back({s.id, s.prices, ack, std::nullopt, wire::OriginName(s.origin)});
}

DisplayReport Display(journal::Journal& journal, const std::string& id, const ReportRequest& r) {
    DisplayReport d;
    d.id = id;
    // The set already on the sign keeps its own acknowledgement time, so the first line may start
    // before r.from.
    if (const auto before = journal.AppliedBefore(id, Millis(r.from))) {
        AddShown(d.sets, before->set, Seconds(before->ackAt));
    }
    // Sets already read, by id, so that a set sent several times is fetched once. A set that was
    // not found is kept as nullopt and not asked for again. References into a std::map stay valid
    // as it grows, which lets setOf return one.
    std::map<std::int64_t, std::optional<PriceSet>> sets;
    const auto setOf = [&](std::int64_t setId) -> const std::optional<PriceSet>& {
        auto it = sets.find(setId);
        if (it == sets.end()) it = sets.emplace(setId, journal.Set(setId)).first;
        return it->second;
    };
    const std::vector<ExchangeRecord> exchanges =
        journal.ExchangesBetween(id, Millis(r.from), Millis(r.to));
    // The failures not yet made good, by the set they were for.
    std::vector<std::size_t> open;
    for (const ExchangeRecord& e : exchanges) {
        // Overwritten at each exchange, failed or not: the report names the port of the last one
        // in the period.
        d.port = e.port;
        if (e.result != "acknowledged") {
            // The index is taken before the push, so it is the new failure's own. Indexes outlast
            // a reallocation of d.failures, where pointers would not.
            open.push_back(d.failures.size());
            d.failures.push_back({Seconds(e.at), e.setId, e.message, std::nullopt});
            continue;
        }
        // A failure is made good when this set, or a newer one, is on the sign.
        std::erase_if(open, [&](std::size_t i) {
            FailedExchange& f = d.failures[i];
            // A failure of set 12 stays open when set 11 is acknowledged, and closes with 12 or
            // 13. When either id is missing the failure closes as well.
            if (f.setId && e.setId && *e.setId < *f.setId) return false;
            f.wrongFor = Seconds(e.at) - f.at;
            return true;
        });
        // An acknowledged exchange without a set has closed failures above, but says nothing of
        // the prices shown.
        if (!e.setId) continue;
        if (const auto& s = setOf(*e.setId)) AddShown(d.sets, *s, Seconds(e.at));
    }
    if (!d.sets.empty()) d.shownAtEnd = d.sets.back().prices;

    // Each check's state holds until the next of the same product.
    std::map<std::string, std::size_t> current;
    for (const journal::DeclarationCheckRecord& c :
         journal.DeclarationChecks(id, Millis(r.from), Millis(r.to))) {
        const auto state = StateOfCode(c.state);
        // A check with an unknown code neither starts a span nor ends the one before it.
        if (!state) continue;
        // Without a product the fuel's name is the key, so the checks of a fuel not on the sign
        // still follow one another.
        const std::string key = c.product.empty() ? c.fuel : c.product;
        if (const auto it = current.find(key); it != current.end()) {
            // The earlier span ends even if the state is the same: equal states in a row stay
            // separate spans.
            d.checks[it->second].to = Seconds(c.at);
        }
        current[key] = d.checks.size();
        d.checks.push_back({ProductLabel(c.product), c.fuel, *state, c.shown,
                            c.declared ? declaration::FormatMilli(*c.declared) : std::string(),
                            Seconds(c.at), std::nullopt});
    }
    return d;
}

std::optional<std::chrono::local_days> Day(std::string_view text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const char* p = text.data();
    // Each number must fill its whole field: from_chars stops at the first character that is not a
    // digit, so "2026-1a-01" is refused.
    if (std::from_chars(p, p + 4, y).ptr != p + 4 ||
        std::from_chars(p + 5, p + 7, m).ptr != p + 7 ||
        std::from_chars(p + 8, p + 10, d).ptr != p + 10) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                           std::chrono::day(d)};
    // Refuses days the calendar lacks, such as 2026-02-30.
    if (!date.ok()) return std::nullopt;
    return std::chrono::local_days(date);
}

}  // namespace

ReportData ReportFromJournal(journal::Journal& journal, const ReportRequest& request,
                             Instant generatedAt) {
    ReportData data;
    data.station = request.station;
    data.pdvId = request.pdvId;
    data.from = request.from;
    data.to = request.to;
    data.generatedAt = generatedAt;
    // A display named in the request is used as given, without looking for it among the journal's
    // ids.
    const std::vector<std::string> ids =
        request.display.empty() ? journal.DisplayIds() : std::vector<std::string>{request.display};
    for (const std::string& id : ids) data.displays.push_back(Display(journal, id, request));

    const journal::ChainHeadInfo head = journal.ChainHead();
    data.chain.headHash = head.hash;
    if (const auto chain = journal.VerifyChain()) {
        data.chain.rows = static_cast<std::uint64_t>(chain->rows);
        data.chain.verified = chain->Intact();
        if (chain->broken) {
            data.chain.altered = true;
            data.chain.detail = chain->broken->what;
        } else {
            data.chain.detail = chain->unchecked;  // not verified for want of the key
        }
    } else {
        // A journal that cannot be read counts as altered, with rows left at 0.
        data.chain.altered = true;
        data.chain.detail = "journal illisible : " + platform::Said(chain.error());
    }
    return data;
}

std::optional<std::pair<Instant, Instant>> ParisDays(std::string_view first,
                                                     std::string_view last) {
    const auto from = Day(first);
    const auto to = Day(last);
    if (!from || !to || *to < *from) return std::nullopt;
    using declaration::ParisToUtc;
    // The day is added in local time, before the conversion, so a day of 23 or 25 hours is covered
    // whole. For 2026-03-29 alone, the period runs from 23:00 UTC on the 28th to 22:00 UTC on the
    // 29th.
    return std::pair{ParisToUtc(declaration::LocalSeconds(*from)),
                     ParisToUtc(declaration::LocalSeconds(*to + std::chrono::days(1)))};
}

}  // namespace totem::report
