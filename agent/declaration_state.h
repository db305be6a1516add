#pragma once
// What the station's check of its declared prices decides, apart from its
// thread: what a sign shows and since when, from its acknowledged sets; and
// which checks are changes worth a journal row. Pure.
#include <map>
#include <string>
#include <vector>

#include "declaration/compare.h"
#include "journal/journal.h"

namespace totem::agent {

// The texts a sign shows, each since the first acknowledgement of the run of
// sets that has shown it, read from its acknowledged sets.
class SignHistory {
public:
    // A set older than all given so far (the journal read backwards).
    void Older(const journal::AppliedSet& applied);
    // A set newer than all given so far.
    void Newer(const journal::AppliedSet& applied);
    // Every product's run has been seen to its start: older sets change nothing.
    bool Complete() const;
    declaration::DisplayShown Shown(const std::string& display) const;

private:
    bool any_ = false;
    std::array<declaration::ShownPrice, kProducts.size()> products_{};
    std::array<bool, kProducts.size()> settled_{};
};

// "go", or the feed's fuel name for a fuel not on the sign: one product of a
// display's check.
std::string CheckKey(const declaration::ProductCheck& check);
std::string CheckKey(const journal::DeclarationCheckRecord& record);

// The journal row of a check, seen at `at`.
journal::DeclarationCheckRecord RecordOf(const std::string& display,
                                         const declaration::ProductCheck& check,
                                         platform::Instant at);

// The rows to journal: the checks whose state, shown or declared price
// differs from the last row of their product. `last` is by display, then
// CheckKey, and is brought up to date.
std::vector<journal::DeclarationCheckRecord> CheckChanges(
    const std::vector<declaration::DisplayCheck>& checks, platform::Instant at,
    std::map<std::string, std::map<std::string, journal::DeclarationCheckRecord>>& last);

}  // namespace totem::agent
