/*
 * Computes the link that ties an audit row to the one before it, and replays those links over the
 * trail to find the first that does not hold. AuditWalk must be given the rows in the order they
 * were chained, because it carries the last good link from one call to the next.
 */
#include "office/audit_chain.h"

#include <sodium.h>

#include <array>

namespace totem::office {
namespace {

// Each field with its length, so that no two rows give the same bytes.
void Put(std::string& out, std::string_view field) {
    // "ab" then "c" gives "2:ab,1:c,", while "a" then "bc" gives "1:a,2:bc,".
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += ',';
}

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

// The order and form of these fields are part of every stored link: changing either, or adding a
// product to kProducts, makes existing rows fail the walk. A missing proposal is an empty field,
// distinct from number 0.
std::string AuditLink(const std::string& previous, const AuditEntry& e) {
    std::string bytes;
    Put(bytes, previous);
    Put(bytes, std::to_string(e.id));
    Put(bytes, std::to_string(ToUnixMs(e.at)));
    Put(bytes, e.user);
    Put(bytes, e.action);
    Put(bytes, e.proposal ? std::to_string(*e.proposal) : std::string());
    Put(bytes, e.station);
    Put(bytes, e.display);
    Put(bytes, e.version);
    // As the store keeps them: a product the row does not carry is empty.
    for (std::size_t k = 0; k < kProducts.size(); ++k) Put(bytes, e.prices ? (*e.prices)[k] : "");
    Put(bytes, e.detail);
    std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
    crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return Hex(hash.data(), hash.size());
}

void AuditWalk::Take(const AuditEntry& e, const std::string& link) {
    ++check_.rows;
    // After a break rows are only counted, so brokenAt stays at the first one.
    if (check_.brokenAt) return;
    if (!check_.chainedFrom) {
        // Allowed only before the chain starts; later, an empty link matches no hash and counts as
        // a break.
        if (link.empty()) return;
        check_.chainedFrom = e.id;
    }
    if (link != AuditLink(last_, e)) {
        check_.brokenAt = e.id;
        return;
    }
    last_ = link;
}

}  // namespace totem::office
