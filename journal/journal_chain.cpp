// SHA256_Init and the others are deprecated in OpenSSL 3 for EVP, whose
// contexts allocate at every start in 3.0: twice a row in HMAC. The state
// kept as a value is the same block function, with the CPU's SHA
// instructions, and costs no allocation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "journal_chain.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace totem::journal::chain {

namespace {

// Big-endian, as the runs are stored.
template <int Bytes>
void PutInt(std::string& out, std::uint64_t v) {
    char b[Bytes];
    // The highest byte goes first: with 8 bytes, 40 is written as seven zero bytes and then 0x28.
    for (int i = 0; i < Bytes; ++i) b[i] = static_cast<char>((v >> (8 * (Bytes - 1 - i))) & 0xff);
    out.append(b, Bytes);
}

// The caller makes sure that `bytes` bytes exist from `at` on.
std::uint64_t GetInt(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // The cast comes first because char may be signed: a 0xff byte would otherwise widen to all
    // ones and overwrite the bytes already read.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[at + i]);
    return v;
}

// One run: its first place, its last place and the SHA-256 of its last row, 48 bytes with no
// separator.
constexpr std::size_t kRunBytes = 8 + 8 + 32;

}  // namespace

// The orders below are part of the journal's format: a journal written once
// must verify for ever, so a column is never moved or taken out, and a new
// one goes into a new table.
const ChainTable& PriceSets() {
    // The table's name is hashed with each row, so it is as fixed as the column order. Being
    // static, the object keeps its address, which Tables() relies on.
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

const ChainTable& Checkpoints() {
    // The signature must stay the last column: CheckpointMessage() blanks the last value to get
    // what is signed.
    static const ChainTable t{
        "chain_checkpoints",
        {"id", "made_ms", "removed", "first_ms", "last_ms", "runs", "public_key", "signature"},
        "point de contrôle"};
    return t;
}

const ChainTable& KeyedStart() {
    static const ChainTable t{
        "chain_keyed", {"id", "made_ms", "public_key"}, "début de la chaîne à clé"};
    return t;
}

std::span<const ChainTable* const> Tables() {
    static const ChainTable* const all[] = {&PriceSets(),         &SetEvents(),   &Exchanges(),
                                            &DeclarationChecks(), &Checkpoints(), &KeyedStart()};
    return all;
}

// Empties the caller's buffer, which can therefore serve for row after row, and keeps a reference
// to it. Starting with the table and the place ties the bytes to both: the same columns moved
// elsewhere give another hash.
RowWriter::RowWriter(std::string& out, const ChainTable& table, std::int64_t place) : out_(out) {
    out_.clear();
    Text(table.name);
    Int(place);
}

void RowWriter::Put(const Value& v) {
    switch (v.kind) {
        case Value::Null: Null(); break;
        case Value::Int: Int(v.integer); break;
        // A real travels in the integer member too; only the kind tells the two apart.
        case Value::Real: Real(v.integer); break;
        case Value::Text: Text(v.bytes); break;
        case Value::Blob: Blob(v.bytes); break;
    }
}

// The values must come in the order of the table's columns; neither their order nor their number
// is checked here. The reserve is a first estimate, 272 bytes for the 13 columns of price_sets,
// and longer texts make the string grow.
std::string RowBytes(const ChainTable& table, std::int64_t place,
                     const std::vector<Value>& columns) {
    std::string out;
    out.reserve(64 + columns.size() * 16);
    RowWriter w(out, table, place);
    for (const Value& v : columns) w.Put(v);
    return out;
}

namespace {

// Only a library that cannot start fails these: nothing can be chained then.
void Check(int ok) {
    if (ok != 1) throw std::runtime_error("OpenSSL : SHA-256 indisponible");
}

}  // namespace

// HMAC by its definition (RFC 2104), the states after the key's two pads
// worked out once: each link starts from a copy of them.
struct Linker::State {
    bool keyed = false;
    SHA256_CTX inner{};
    SHA256_CTX outer{};
    // These two states are enough to make keyed links without the key, so they are wiped as the
    // key would be.
    ~State() { OPENSSL_cleanse(this, sizeof *this); }
};

Linker::Linker() : state_(std::make_unique<State>()) {}

// Bytes past the end of the key keep the pad's value, which is HMAC's zero filling of a short key.
// A first key byte of 0x01 gives 0x37 in the inner pad and 0x5d in the outer one.
Linker::Linker(const MacKey& key) : Linker() {
    constexpr std::size_t kBlock = 64;
    static_assert(sizeof(MacKey) <= kBlock, "a longer key would be hashed first");
    unsigned char pad[kBlock];
    const auto start = [&](SHA256_CTX& c, unsigned char with) {
        std::memset(pad, with, kBlock);
        for (std::size_t i = 0; i < key.size(); ++i) pad[i] ^= key[i];
        Check(SHA256_Init(&c));
        Check(SHA256_Update(&c, pad, kBlock));
    };
    start(state_->inner, 0x36);
    start(state_->outer, 0x5c);
    OPENSSL_cleanse(pad, kBlock);
    state_->keyed = true;
}

// Defined here, where State is complete: unique_ptr could not delete it from the header.
Linker::~Linker() = default;

bool Linker::Keyed() const { return state_->keyed; }

// Hashes the previous link followed by the row, so a changed row alters its own hash and, through
// it, those after it. The previous link has a fixed length, so no separator is needed.
Hash Linker::Plain(const Hash& previous, std::string_view rowBytes) {
    Hash h;
    SHA256_CTX c;
    Check(SHA256_Init(&c));
    Check(SHA256_Update(&c, previous.data(), previous.size()));
    Check(SHA256_Update(&c, rowBytes.data(), rowBytes.size()));
    Check(SHA256_Final(h.data(), &c));
    return h;
}

// Needs a Linker built with a key: the default one's states were never started. Both states are
// copied before use, so one Linker can make any number of links.
Hash Linker::WithKey(const Hash& previous, std::string_view rowBytes) {
    Hash inner, h;
    SHA256_CTX c = state_->inner;
    Check(SHA256_Update(&c, previous.data(), previous.size()));
    Check(SHA256_Update(&c, rowBytes.data(), rowBytes.size()));
    Check(SHA256_Final(inner.data(), &c));
    c = state_->outer;
    Check(SHA256_Update(&c, inner.data(), inner.size()));
    Check(SHA256_Final(h.data(), &c));
    return h;
}

Hash Sha256(std::string_view bytes) {
    Hash h;
    Check(EVP_Digest(bytes.data(), bytes.size(), h.data(), nullptr, EVP_sha256(), nullptr));
    return h;
}

Hash Link(const Hash& previous, std::string_view rowBytes) {
    return Linker().Plain(previous, rowBytes);
}

// Works out both pads again at each call; for many rows, keep one Linker and call WithKey().
Hash KeyedLink(const MacKey& key, const Hash& previous, std::string_view rowBytes) {
    return Linker(key).WithKey(previous, rowBytes);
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

// Anything but exactly 32 bytes is refused, an empty column included, so the copy below never
// reads past the end.
std::optional<Hash> HashFromBytes(std::string_view bytes) {
    if (bytes.size() != Hash{}.size()) return std::nullopt;
    Hash h;
    std::memcpy(h.data(), bytes.data(), h.size());
    return h;
}

// Takes the columns by value so that blanking the signature leaves the caller's row alone. The
// message is then the same before the signature exists and once it is stored, and signing and
// checking can both use it.
std::string CheckpointMessage(std::int64_t place, std::vector<Value> columns) {
    if (!columns.empty()) columns.back() = Value{};
    return RowBytes(Checkpoints(), place, columns);
}

std::string EncodeRuns(const std::vector<RemovedRun>& runs) {
    std::string out;
    out.reserve(runs.size() * kRunBytes);
    for (const RemovedRun& r : runs) {
        PutInt<8>(out, static_cast<std::uint64_t>(r.first));
        PutInt<8>(out, static_cast<std::uint64_t>(r.last));
        out += AsBytes(r.lastHash);
    }
    return out;
}

// No bytes at all decode to an empty list, not to an error; a length that is not a multiple of 48,
// such as 50, is refused before any read.
std::optional<std::vector<RemovedRun>> DecodeRuns(std::string_view bytes) {
    if (bytes.size() % kRunBytes != 0) return std::nullopt;
    std::vector<RemovedRun> runs;
    for (std::size_t at = 0; at < bytes.size(); at += kRunBytes) {
        RemovedRun r;
        r.first = static_cast<std::int64_t>(GetInt(bytes, at, 8));
        r.last = static_cast<std::int64_t>(GetInt(bytes, at + 8, 8));
        std::memcpy(r.lastHash.data(), bytes.data() + at + 16, 32);
        // Places start at 1 and a run holds at least one row. A stored number too large for a
        // signed integer comes out negative and is refused here too.
        if (r.first < 1 || r.last < r.first) return std::nullopt;
        runs.push_back(r);
    }
    return runs;
}

// Merges neighbouring places into runs, which needs them sorted and each given once. Places 7, 3,
// 5, 4 become the runs 3 to 5 and 7 to 7.
std::vector<RemovedRun> RunsOf(std::vector<std::pair<std::int64_t, Hash>> removed) {
    std::sort(removed.begin(), removed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RemovedRun> runs;
    for (const auto& [place, hash] : removed) {
        if (!runs.empty() && runs.back().last + 1 == place) {
            runs.back().last = place;
            // The run keeps the hash of its last row only, since that is the one the next row in
            // the chain was linked to.
            runs.back().lastHash = hash;
        } else {
            runs.push_back({place, place, hash});
        }
    }
    return runs;
}

}  // namespace totem::journal::chain
