#pragma once
// Whether a station's journal still leads where it did: its newly reported
// head against the last one head office keeps. A journal only grows, its
// rows never change once written, and its key stays; anything else is said.
// One rule for head office and `totem-fleet status`. Pure.
#include <optional>

#include "wire/messages.h"

namespace totem::fleet {

enum class HeadVerdict {
    First,       // nothing kept yet
    Same,        // the head kept
    Advanced,    // further along the same journal
    Altered,     // the station says its chain fails, or a known place has another hash
    Replaced,    // its place went back: another journal
    KeyChanged,  // signed with another key (or none any more)
};

HeadVerdict CheckHead(const std::optional<wire::JournalReported>& kept,
                      const wire::JournalReported& now);

// Worth an alarm: altered, replaced, key changed.
bool HeadAlarm(HeadVerdict v);
// « journal altéré »...; empty for the verdicts that are no alarm.
const char* HeadWords(HeadVerdict v);
// Wire and store names: "first", "same", "advanced", "altered", "replaced", "key_changed".
const char* HeadCode(HeadVerdict v);
std::optional<HeadVerdict> HeadNamed(std::string_view code);

// The station's reports of several displays, each with the head of its
// moment: at one place the hashes agree and the key is the same. The worst
// alarm found, or nullopt.
std::optional<HeadVerdict> CheckHeads(std::vector<wire::JournalReported> heads);

}  // namespace totem::fleet
