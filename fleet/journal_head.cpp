/*
 * Compares the journal head a station reports with the one kept before, and turns the result into
 * a verdict with its code and French words. CheckHead judges one pair; CheckHeads sorts several
 * reports by place and runs the same rule along them. The names come from a table indexed by the
 * verdict's value, so its rows must follow the order of the enum.
 */
#include "fleet/journal_head.h"

#include <algorithm>
#include <array>

#include "wire/enum_table.h"

namespace totem::fleet {
namespace {

struct HeadName {
    HeadVerdict verdict;
    const char* code;
    const char* words;
};

constexpr std::array<HeadName, 6> kHeads{{
    {HeadVerdict::First, "first", ""},
    {HeadVerdict::Same, "same", ""},
    {HeadVerdict::Advanced, "advanced", ""},
    {HeadVerdict::Altered, "altered", "journal altéré"},
    {HeadVerdict::Replaced, "replaced", "journal remplacé"},
    {HeadVerdict::KeyChanged, "key_changed", "clé changée"},
}};
static_assert(wire::OneRowPerValue(kHeads, &HeadName::verdict, HeadVerdict::KeyChanged));

const HeadName& NameOf(HeadVerdict v) { return kHeads[static_cast<std::size_t>(v)]; }

}  // namespace

// The order of the tests decides: a failed chain outranks the rest, even on a first report, and a
// changed key outranks a place that went back.
HeadVerdict CheckHead(const std::optional<wire::JournalReported>& kept,
                      const wire::JournalReported& now) {
    if (!now.intact) return HeadVerdict::Altered;
    if (!kept) return HeadVerdict::First;
    // A key where there was none is a station of an earlier release that
    // got one; a key that changes or goes is not.
    if (!kept->key.empty() && now.key != kept->key) return HeadVerdict::KeyChanged;
    if (now.place < kept->place) return HeadVerdict::Replaced;
    if (now.place == kept->place && now.head != kept->head) return HeadVerdict::Altered;
    if (now.place == kept->place && now.key == kept->key) return HeadVerdict::Same;
    // Also reached at an unchanged place, when a key appears where none was kept.
    return HeadVerdict::Advanced;
}

bool HeadAlarm(HeadVerdict v) {
    return v == HeadVerdict::Altered || v == HeadVerdict::Replaced || v == HeadVerdict::KeyChanged;
}

const char* HeadWords(HeadVerdict v) { return NameOf(v).words; }
const char* HeadCode(HeadVerdict v) { return NameOf(v).code; }

std::optional<HeadVerdict> HeadNamed(std::string_view code) {
    return wire::FindNamed(kHeads, &HeadName::verdict, &HeadName::code, code);
}

std::optional<HeadVerdict> CheckHeads(std::vector<wire::JournalReported> heads) {
    std::stable_sort(heads.begin(), heads.end(),
                     [](const wire::JournalReported& a, const wire::JournalReported& b) {
                         return a.place < b.place;
                     });
    std::optional<HeadVerdict> worst;
    std::optional<wire::JournalReported> kept;
    for (const auto& h : heads) {
        const HeadVerdict v = CheckHead(kept, h);
        // The first alarm stays unless an Altered follows. With one key, places 5, 5 and 9 and
        // different hashes at 5 give Altered, then Advanced, which changes nothing.
        if (HeadAlarm(v) && (!worst || v == HeadVerdict::Altered)) worst = v;
        kept = h;
    }
    return worst;
}

}  // namespace totem::fleet
