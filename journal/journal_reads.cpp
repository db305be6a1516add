// The journal's reads for the report, the declaration check and the chain:
// each prepared for its one use, as they are rare beside the front ends'.
#include <algorithm>

#include "journal_chain_sql.h"
#include "journal_impl.h"
#include "journal_queries.h"

namespace totem::journal {

using namespace sql;
namespace q = queries;

// Reads the journal back for its callers: applied sets, exchanges, displays, declaration checks,
// market points and the state of the hash chain. Each read takes a lease on a connection first,
// then binds its parameters and copies the rows out, so nothing returned depends on the statement.
// Outside the chain's verification, a lease or a statement that can't be had gives the same empty
// answer as a journal with no matching row. A statement prepared here is declared after the lease,
// and so is destroyed before it.
std::vector<AppliedEntry> Journal::AppliedHistory(const std::string& display,
                                                  std::int64_t beforeExchange, int limit) {
    std::vector<AppliedEntry> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Use s(r->appliedHistory.get());
    // The query wants ids below ?2, so zero or less becomes the largest id and starts from the
    // newest exchange.
    s.Text(1, display).Int(2, beforeExchange > 0 ? beforeExchange : INT64_MAX).Int(3, limit);
    while (s.Step() == SQLITE_ROW) {
        // The set's columns follow the exchange's id and time.
        AppliedEntry e;
        e.exchangeId = s.ColInt(0);
        e.applied.ackAt = s.ColTime(1);
        e.applied.set = ReadSet(s, 2);
        out.push_back(std::move(e));
    }
    // The query picks the newest rows but its join promises no order, so they are put newest first
    // here.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.exchangeId > b.exchangeId; });
    return out;
}

std::optional<AppliedSet> Journal::AppliedBefore(const std::string& display, Instant before) {
    Impl::Lease r(*impl_);
    if (!r) return std::nullopt;
    Statement stmt;
    if (!stmt.Prepare(r->conn.get(), q::kAppliedBefore)) return std::nullopt;
    Use s(stmt.get());
    s.Text(1, display).Time(2, before);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    // Column 0 is the acknowledgement's time, so the set's columns start at 1.
    return AppliedSet{ReadSet(s, 1), s.ColTime(0)};
}

// The period includes `from` and excludes `to`, so back-to-back periods share no exchange.
std::vector<ExchangeRecord> Journal::ExchangesBetween(const std::string& display, Instant from,
                                                      Instant to) {
    std::vector<ExchangeRecord> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Statement stmt;
    if (!stmt.Prepare(r->conn.get(), q::kExchangesBetween)) return out;
    Use s(stmt.get());
    s.Text(1, display).Time(2, from).Time(3, to);
    while (s.Step() == SQLITE_ROW) out.push_back(ReadExchange(s));
    return out;
}

// Names come in ascending order, each once: exchanges of A, A and B give A, B. An empty name is
// skipped, as the query starts above ''.
std::vector<std::string> Journal::DisplayIds() {
    std::vector<std::string> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Statement stmt;
    if (!stmt.Prepare(r->conn.get(), q::kDisplayIds)) return out;
    Use s(stmt.get());
    while (s.Step() == SQLITE_ROW) out.push_back(s.ColText(0));
    return out;
}

namespace {

// Columns are read by position, so this order has to follow kCheckColumns. The declared price, its
// time and the start of the state may be null and stay unset then.
DeclarationCheckRecord ReadCheck(const Use& q) {
    DeclarationCheckRecord c;
    c.id = q.ColInt(0);
    c.at = q.ColTime(1);
    c.display = q.ColText(2);
    c.product = q.ColText(3);
    c.fuel = q.ColText(4);
    c.state = q.ColText(5);
    c.shown = q.ColText(6);
    c.declared = q.ColMaybeInt(7);
    c.declaredAt = q.ColMaybeTime(8);
    c.since = q.ColMaybeTime(9);
    c.note = q.ColText(10);
    return c;
}

// Rare queries (a report, a start): prepared for the one use. A statement
// without ?2 or ?3 leaves them unbound.
std::vector<DeclarationCheckRecord> Checks(sqlite3* db, const std::string& sql,
                                           const std::string& display, Instant from, Instant to) {
    std::vector<DeclarationCheckRecord> out;
    Statement stmt;
    if (!stmt.Prepare(db, sql)) return out;
    Use q(stmt.get());
    q.Text(1, display).Time(2, from).Time(3, to);
    while (q.Step() == SQLITE_ROW) out.push_back(ReadCheck(q));
    return out;
}

}  // namespace

// An empty display means every display. The first query gives the state each product enters the
// period with, the second what was checked during it. For a period from 100 to 200 with checks at
// 40, 90 and 150 for one product, written in that order, the result is 90 then 150. Rows before
// `from` go first, so the joined list stays in time order.
std::vector<DeclarationCheckRecord> Journal::DeclarationChecks(const std::string& display,
                                                               Instant from, Instant to) {
    Impl::Lease r(*impl_);
    if (!r) return {};
    const bool one = !display.empty();
    auto out = Checks(r->conn.get(), q::ChecksBeforeSql(one), display, from, to);
    auto in = Checks(r->conn.get(), q::ChecksBetweenSql(one), display, from, to);
    out.insert(out.end(), in.begin(), in.end());
    return out;
}

std::vector<MarketPoint> Journal::MarketHistory(Instant from) {
    std::vector<MarketPoint> out;
    Impl::Lease r(*impl_);
    if (!r) return out;
    Statement s;
    if (!s.Prepare(r->conn.get(),
                   "SELECT at_ms, product, ours, median FROM market_history WHERE at_ms >= ?1 "
                   "ORDER BY day, product",
                   0)) {
        return out;
    }
    Use q(s.get());
    q.Time(1, from);
    while (q.Step() == SQLITE_ROW) {
        MarketPoint p;
        p.at = FromUnixMs(q.ColInt(0));
        p.product = q.ColText(1);
        p.ours = q.ColMaybeInt(2);
        // Tested for null first, as sqlite3_column_double turns a null into 0.0, which would pass
        // for a real median.
        if (sqlite3_column_type(s.get(), 3) != SQLITE_NULL)
            p.median = sqlite3_column_double(s.get(), 3);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<DeclarationCheckRecord> Journal::LatestDeclarationChecks(const std::string& display) {
    Impl::Lease r(*impl_);
    if (!r) return {};
    // Checks binds three parameters, so the SQL names ?2 and ?3 in tests that hold for whatever
    // value is bound. The times passed filter nothing: the result is the last check of each
    // product and fuel, by highest id.
    return Checks(r->conn.get(),
                  "SELECT " + q::kCheckColumns +
                      " FROM declaration_checks WHERE id IN (SELECT max(id) FROM "
                      "declaration_checks WHERE display = ?1 AND ?2 = ?2 AND ?3 = ?3 GROUP BY "
                      "product, fuel) ORDER BY id",
                  display, Instant{}, Instant{});
}

Result<ChainReport> Journal::VerifyChain(std::int64_t fromPlace) {
    Impl::Lease r(*impl_);
    if (!r) return tl::unexpected(Failure(Code::Unreadable, "journal illisible"));
    // One read transaction: the rows walked are those of one moment, even
    // while the writer goes on.
    if (auto b = Exec(r->conn.get(), "BEGIN"); !b) return tl::unexpected(b.error());
    // With no key loaded a null pointer is passed, and the walk still runs.
    auto report =
        VerifyChainOn(r->conn.get(), fromPlace, fromPlace <= 1, impl_->key ? &*impl_->key : nullptr);
    // The key's problem is added only where it can explain the gap: some rows went unchecked and
    // the chain has a keyed part.
    if (report && !report->unchecked.empty() && !impl_->keyProblem.empty() &&
        report->keyedFrom > 0) {
        report->unchecked += " (" + impl_->keyProblem + ")";
    }
    // Reached when the walk failed too, so that the connection doesn't go back with its
    // transaction open, on which the next BEGIN would fail.
    Exec(r->conn.get(), "COMMIT");
    return report;
}

Result<ChainReport> Journal::VerifyChainTail(std::int64_t rows) {
    const ChainHeadInfo head = ChainHead();
    // With the head at 1000, 100 rows start at place 901; with the head at 50 the sum gives -49,
    // raised to 1. ChainHead has given its lease back by now, so rows added in between are
    // verified as well.
    return VerifyChain(std::max<std::int64_t>(1, head.place - rows + 1));
}

ChainHeadInfo Journal::ChainHead() {
    // Place 0 with the genesis hash stands for an empty chain, and is also the answer when the
    // head can't be read.
    ChainHeadInfo info{0, chain::Hex(chain::kGenesis)};
    Impl::Lease r(*impl_);
    if (!r) return info;
    const auto version = UserVersion(r->conn.get());
    // The chain's columns came with schema 2; on an older journal the head's query would have
    // nothing to read.
    if (!version || *version < 2) return info;
    Statement head;
    if (!head.Prepare(r->conn.get(), HeadSql(*version))) return info;
    if (const auto h = ReadHead(r->conn.get(), head.get())) {
        info.place = h->place;
        info.hash = chain::Hex(h->hash);
    }
    return info;
}

std::string Journal::PublicKey() const { return impl_->publicKey; }
// The reference is to the journal's own string, so it must not be kept longer than the journal.
const std::string& Journal::KeyProblem() const { return impl_->keyProblem; }

}  // namespace totem::journal
