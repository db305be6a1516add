#pragma once
// The journal's hash chain. Every row of the journal (a price set, a change
// of its state, an exchange, a declaration check, a retention checkpoint) has
// a place in one sequence, in the order the writer committed them, and
// carries
//     chain_hash = HMAC-SHA256(K, chain_hash of the row before ‖ the row's bytes)
// so that a row changed, removed, added or moved afterwards no longer
// follows, and cannot be made to follow again without K. The first row
// follows 32 zero bytes. K is derived from the station's journal key
// (journal_key.h, ChainKeyOf), never the signing secret itself.
//
// Journals written before the key entered the chain keep their links as
// they were, plain SHA-256(chain_hash of the row before ‖ the row's bytes):
// anyone can recompute those. The keyed chain starts at the row of
// KeyedStart(), made when such a journal is first opened by this release
// (at place 1 in a new journal); its own link is keyed over the last plain
// hash, so the plain part cannot be rewritten either without K.
//
// A row's bytes, with nothing left to interpretation:
//     field(table name as text) ‖ field(place, as an integer) ‖ field(column)…
// the columns in the order of the table's ChainTable, each field being
//     NULL     0x00
//     INTEGER  0x01, then the value as 8 bytes, big-endian two's complement
//     TEXT     0x02, then the length as 4 bytes big-endian, then the bytes
//     BLOB     0x03, then the length as 4 bytes big-endian, then the bytes
//     REAL     0x04, then its 8 bytes big-endian (never written by us: a
//              value someone typed in, which then no longer matches)
// Pure: no SQLite here.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace totem::journal::chain {

using Hash = std::array<std::uint8_t, 32>;
inline constexpr Hash kGenesis{};
// The key of the links.
using MacKey = std::array<std::uint8_t, 32>;

struct Value {
    enum Kind : std::uint8_t { Null = 0, Int = 1, Text = 2, Blob = 3, Real = 4 };
    Kind kind = Null;
    std::int64_t integer = 0;  // Int; Real as its bits
    std::string bytes;         // Text, Blob

    static Value Of(std::int64_t v) { return {Int, v, {}}; }
    static Value Of(std::string v) { return {Text, 0, std::move(v)}; }
    static Value Of(const std::optional<std::int64_t>& v) { return v ? Of(*v) : Value{}; }
    static Value OfBlob(std::string v) { return {Blob, 0, std::move(v)}; }
    bool operator==(const Value&) const = default;
};

// A table of chained rows: its name and its columns in chain order. Columns
// a row changes after it is written (a set's state) are not among them.
struct ChainTable {
    const char* name;
    std::vector<const char*> columns;
    // What a person calls one of its rows: « jeu de prix », « échange »...
    const char* label;
};

const ChainTable& PriceSets();
const ChainTable& SetEvents();
const ChainTable& Exchanges();
const ChainTable& DeclarationChecks();
const ChainTable& Checkpoints();
// The one row from which the links are keyed; it names the public key of the
// journal key they are keyed with.
const ChainTable& KeyedStart();
// Every chained table; the keyed start last.
std::span<const ChainTable* const> Tables();

// The row's bytes, as above.
std::string RowBytes(const ChainTable& table, std::int64_t place,
                     const std::vector<Value>& columns);
// The same bytes put together field by field in `out`, for a reader that
// takes them straight from its rows and keeps one buffer for all.
class RowWriter {
public:
    RowWriter(std::string& out, const ChainTable& table, std::int64_t place);
    void Put(const Value& v);
    // Here, to be inlined: the whole check calls them for every column.
    void Null() { out_.push_back(static_cast<char>(Value::Null)); }
    void Int(std::int64_t v) { Fixed(Value::Int, static_cast<std::uint64_t>(v)); }
    void Real(std::int64_t bits) { Fixed(Value::Real, static_cast<std::uint64_t>(bits)); }
    void Text(std::string_view v) { Sized(Value::Text, v); }
    void Blob(std::string_view v) { Sized(Value::Blob, v); }

private:
    // The kind, then the value as 8 bytes big-endian.
    void Fixed(Value::Kind kind, std::uint64_t v) {
        char b[9] = {static_cast<char>(kind)};
        for (int i = 0; i < 8; ++i) b[1 + i] = static_cast<char>(v >> (8 * (7 - i)));
        out_.append(b, sizeof b);
    }
    // The kind, the length as 4 bytes big-endian, then the bytes.
    void Sized(Value::Kind kind, std::string_view v) {
        const auto n = static_cast<std::uint32_t>(v.size());
        const char b[5] = {static_cast<char>(kind), static_cast<char>(n >> 24),
                           static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
        out_.append(b, sizeof b);
        out_.append(v);
    }

    std::string& out_;
};
Hash Sha256(std::string_view bytes);
// The plain link of the rows before the keyed chain.
Hash Link(const Hash& previous, std::string_view rowBytes);
// The keyed link.
Hash KeyedLink(const MacKey& key, const Hash& previous, std::string_view rowBytes);

// Both links, its hashing state kept from one row to the next: what the
// writer and the check use over many rows. One thread at a time.
class Linker {
public:
    Linker();
    explicit Linker(const MacKey& key);
    ~Linker();
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    bool Keyed() const;
    Hash Plain(const Hash& previous, std::string_view rowBytes);
    // Only when Keyed().
    Hash WithKey(const Hash& previous, std::string_view rowBytes);

private:
    struct State;  // OpenSSL's, kept out of this header
    std::unique_ptr<State> state_;
};
std::string Hex(std::span<const std::uint8_t> bytes);
inline std::string Hex(const Hash& h) { return Hex(std::span<const std::uint8_t>(h)); }
std::optional<Hash> HashFromBytes(std::string_view bytes);  // exactly 32 bytes
inline std::string_view AsBytes(const Hash& h) {
    return {reinterpret_cast<const char*>(h.data()), h.size()};
}

// What a checkpoint's signature covers: its own bytes, its place included,
// with the signature column (its last) left NULL. Its link to the row before
// is the chain's business.
std::string CheckpointMessage(std::int64_t place, std::vector<Value> columns);

// A run of consecutive places that retention removed, and the hash of the
// last of them: what the row after the run follows.
struct RemovedRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
    Hash lastHash{};
    bool operator==(const RemovedRun&) const = default;
};

// The runs of a checkpoint as stored: for each, first and last as 8 bytes
// big-endian, then the 32 bytes of the hash.
std::string EncodeRuns(const std::vector<RemovedRun>& runs);
std::optional<std::vector<RemovedRun>> DecodeRuns(std::string_view bytes);
// The places removed, with their hashes, grouped into runs of consecutive
// places.
std::vector<RemovedRun> RunsOf(std::vector<std::pair<std::int64_t, Hash>> removed);

}  // namespace totem::journal::chain
