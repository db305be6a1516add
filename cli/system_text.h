#pragma once
// The system's own words at the end of one of our French messages. Under a
// French locale that has them, they follow as they are ("port introuvable :
// Aucun fichier ou dossier de ce type"); otherwise they are marked as the
// system's, so no English word reads as ours ("port introuvable (système :
// No such file or directory)").
#include <string>

namespace totem::cli {

// For an errno value (on Windows a GetLastError() value, as the ports give);
// "" for 0.
std::string SystemError(int osCode);

// The same in two parts, for an error that keeps the system's text apart:
// French words that follow ours as they are (" : …"), or the system's own
// text, to be marked as the system's. One of them is empty.
struct SystemParts {
    std::string ours;    // " : Aucun fichier ou dossier de ce type"
    std::string system;  // "No such file or directory"
};
SystemParts SystemErrorParts(int osCode);

// For a library's text, which no locale translates (SQLite's...).
std::string SystemText(const std::string& text);

}  // namespace totem::cli
