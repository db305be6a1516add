/*
 * Builds a price set and an exchange with fixed values, which the tests then change field by
 * field, and opens a journal on a file. A set goes through Add before an exchange is made from it,
 * because NewExchange copies the set's id and Add is what fills it in. Failures are told to gtest
 * here, but the calling test goes on.
 */
#pragma once
// Rows for the journal's tests: a set, an exchange of it, a journal opened
// on a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "journal/journal.h"

namespace totem::testing::journal_rows {

using journal::ExchangeRecord;
using journal::Journal;
using journal::JournalOptions;
using journal::PriceSet;
using platform::Instant;

inline const Instant kT0 = platform::FromUnixMs(1'000'000);

inline PriceSet NewSet(const std::string& display, Instant at) {
    PriceSet s;
    s.display = display;
    s.prices = {"1,899", "", "1,799", "", "", "0,999"};
    s.createdAt = s.updatedAt = at;
    s.version = "v7";
    s.origin = wire::Origin::Mqtt;
    return s;
}

inline ExchangeRecord NewExchange(const PriceSet& s, Instant at, const char* result) {
    ExchangeRecord e;
    e.at = at;
    e.display = s.display;
    e.port = "/dev/pts/9";
    e.payload = "81,89911,79990,999";
    e.result = result;
    e.diagnosis = result;
    e.message = "l'afficheur a accepté les prix";
    e.durationMs = 42;
    e.trace = "   0 ms → ENQ\n";
    e.setId = s.id;
    return e;
}

inline constexpr auto kKeep = Journal::Keep::UntilWritten;
inline constexpr auto kOrRefuse = Journal::Keep::OrRefuse;

// Gives null after a failed expectation, since ASSERT cannot return from a function that has a
// result.
inline std::unique_ptr<Journal> OpenAt(const std::filesystem::path& path, JournalOptions o = {},
                                       Journal::Mode mode = Journal::Mode::Write) {
    auto j = Journal::Open(path.string(), mode, o);
    EXPECT_TRUE(j) << platform::Said(j.error());
    return j ? std::move(*j) : nullptr;
}

// Adds `s` and gives it its id.
inline void Add(Journal& j, PriceSet& s) {
    const auto id = j.AddSet(s);
    ASSERT_TRUE(id) << platform::Said(id.error());
    s.id = *id;
}

}  // namespace totem::testing::journal_rows
