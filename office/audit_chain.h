#pragma once
// The audit trail's chain: each row's link is the SHA-256 of the link before
// it and of the row's own fields, so that a row edited, removed or put in
// afterwards breaks every link from there on. Pure.
#include <cstdint>
#include <optional>
#include <string>

#include "office/store.h"

namespace totem::office {

// Lower-case hex; `previous` is empty for the first row of the chain.
std::string AuditLink(const std::string& previous, const AuditEntry& e);

// What a walk of the trail found.
struct AuditCheck {
    std::int64_t rows = 0;
    // The first row with a link: the rows before it were written by a
    // release without the chain.
    std::optional<std::int64_t> chainedFrom;
    std::optional<std::int64_t> brokenAt;  // the first row whose link fails
};

// Takes the rows in order, each with its stored link (empty when none).
class AuditWalk {
public:
    void Take(const AuditEntry& e, const std::string& link);
    const AuditCheck& Result() const { return check_; }

private:
    AuditCheck check_;
    std::string last_;
};

}  // namespace totem::office
