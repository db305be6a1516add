/*
 * Turns journal rows into an exact sequence of bytes and hashes each together with the hash before
 * it, so that a stored chain can be recomputed and compared. RowBytes writes the table name, the
 * place and the columns through PutField, and Link hashes the result after the previous hash. The
 * run functions store which places were removed, with the hash needed to continue across each gap.
 */
#include "journal_chain.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace totem::agent::chain {

namespace {

// Writes the low `bytes` bytes of `v`, highest first: 258 in 4 bytes gives 00 00 01 02.
void PutInt(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The caller makes sure that `at + bytes` lies within `in`. Going through uint8_t matters where
// char is signed: a byte 0xff would otherwise widen to all ones and overwrite the higher bytes.
std::uint64_t GetInt(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
    return v;
}

// The kind and the length come before the content, so neighbouring fields cannot run together: the
// text "go" becomes 02 00 00 00 02 67 6f, and NULL, 0 and an empty text all differ.
void PutField(std::string& out, const Value& v) {
    out.push_back(static_cast<char>(v.kind));
    switch (v.kind) {
        case Value::Null: break;
        case Value::Int:
        // A Real already holds its bits in `integer`, so both kinds share this line.
        case Value::Real: PutInt(out, static_cast<std::uint64_t>(v.integer), 8); break;
        case Value::Text:
        case Value::Blob:
            PutInt(out, v.bytes.size(), 4);
            out += v.bytes;
            break;
    }
}

constexpr std::size_t kRunBytes = 8 + 8 + 32;

}  // namespace

// The orders below are part of the journal's format: a journal written once
// must verify for ever, so a column is never moved or taken out, and a new
// one goes into a new table.
const ChainTable& PriceSets() {
    static const ChainTable t{"price_sets",
                              {"id", "display", "sp98", "sp95", "super", "go", "gpl", "go_froid",
                               "at_ms", "force", "origin", "version", "created_ms"},
                              "jeu de prix"};
    return t;
}

const ChainTable& SetEvents() {
    static const ChainTable t{
        "set_events", {"id", "set_id", "at_ms", "state", "note"}, "changement d'état d'un jeu"};
    return t;
}

const ChainTable& Exchanges() {
    static const ChainTable t{"exchanges",
                              {"id", "at_ms", "display", "port", "payload", "result", "diagnosis",
                               "message", "duration_ms", "trace", "set_id", "source"},
                              "échange"};
    return t;
}

const ChainTable& DeclarationChecks() {
    static const ChainTable t{"declaration_checks",
                              {"id", "at_ms", "display", "product", "fuel", "state", "shown",
                               "declared", "declared_ms", "since_ms", "note"},
                              "contrôle des prix déclarés"};
    return t;
}

// `signature` has to stay last, since CheckpointMessage blanks the last column, whatever it is.
const ChainTable& Checkpoints() {
    static const ChainTable t{
        "chain_checkpoints",
        {"id", "made_ms", "removed", "first_ms", "last_ms", "runs", "public_key", "signature"},
        "point de contrôle"};
    return t;
}

std::span<const ChainTable* const> Tables() {
    static const ChainTable* const all[] = {&PriceSets(), &SetEvents(), &Exchanges(),
                                            &DeclarationChecks(), &Checkpoints()};
    return all;
}

// The caller passes `columns` in the order of `table.columns`. With the name and the place
// included, equal columns at another place or in another table give other bytes.
std::string RowBytes(const ChainTable& table, std::int64_t place,
                     const std::vector<Value>& columns) {
    std::string out;
    out.reserve(64 + columns.size() * 16);
    PutField(out, Value::Of(std::string(table.name)));
    PutField(out, Value::Of(place));
    for (const Value& v : columns) PutField(out, v);
    return out;
}

Hash Sha256(std::string_view bytes) {
    Hash h;
    crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return h;
}

// Gives the same hash as Sha256 over the two joined, without building the joined string.
Hash Link(const Hash& previous, std::string_view rowBytes) {
    crypto_hash_sha256_state s;
    crypto_hash_sha256_init(&s);
    crypto_hash_sha256_update(&s, previous.data(), previous.size());
    crypto_hash_sha256_update(&s, reinterpret_cast<const unsigned char*>(rowBytes.data()),
                              rowBytes.size());
    Hash h;
    crypto_hash_sha256_final(&s, h.data());
    return h;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

std::optional<Hash> HashFromBytes(std::string_view bytes) {
    if (bytes.size() != Hash{}.size()) return std::nullopt;
    Hash h;
    std::memcpy(h.data(), bytes.data(), h.size());
    return h;
}

std::string CheckpointMessage(std::int64_t place, std::vector<Value> columns) {
    if (!columns.empty()) columns.back() = Value{};
    return RowBytes(Checkpoints(), place, columns);
}

std::string EncodeRuns(const std::vector<RemovedRun>& runs) {
    std::string out;
    out.reserve(runs.size() * kRunBytes);
    for (const RemovedRun& r : runs) {
        PutInt(out, static_cast<std::uint64_t>(r.first), 8);
        PutInt(out, static_cast<std::uint64_t>(r.last), 8);
        out += AsBytes(r.lastHash);
    }
    return out;
}

std::optional<std::vector<RemovedRun>> DecodeRuns(std::string_view bytes) {
    // Each run takes 48 bytes: 96 bytes give two runs, 50 are refused, and no bytes at all give an
    // empty list.
    if (bytes.size() % kRunBytes != 0) return std::nullopt;
    std::vector<RemovedRun> runs;
    for (std::size_t at = 0; at < bytes.size(); at += kRunBytes) {
        RemovedRun r;
        r.first = static_cast<std::int64_t>(GetInt(bytes, at, 8));
        r.last = static_cast<std::int64_t>(GetInt(bytes, at + 8, 8));
        std::memcpy(r.lastHash.data(), bytes.data() + at + 16, 32);
        // A place stored with its top bit set comes back negative and is refused here too.
        if (r.first < 1 || r.last < r.first) return std::nullopt;
        runs.push_back(r);
    }
    return runs;
}

// Sorting by place brings neighbours together: places 7, 3 and 4 become the runs 3 to 4, with the
// hash of 4, and 7 to 7.
std::vector<RemovedRun> RunsOf(std::vector<std::pair<std::int64_t, Hash>> removed) {
    std::sort(removed.begin(), removed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RemovedRun> runs;
    for (const auto& [place, hash] : removed) {
        if (!runs.empty() && runs.back().last + 1 == place) {
            runs.back().last = place;
            runs.back().lastHash = hash;
        } else {
            runs.push_back({place, place, hash});
        }
    }
    return runs;
}

}  // namespace totem::agent::chain
