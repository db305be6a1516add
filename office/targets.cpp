/*
 * Turns a line of words into a sorted list of the stations that have a given display. Words cuts
 * the text, then ResolveTargets takes the words in order, gathers names and stops at the first
 * word it cannot resolve, so a mistake gives a refusal and no partial list.
 */
#include "office/targets.h"

#include <algorithm>
#include <set>

#include "border/names.h"
#include "wire/topics.h"

namespace totem::office {
namespace {

bool Has(const KnownStation& s, const std::string& display) {
    return std::find(s.displays.begin(), s.displays.end(), display) != s.displays.end();
}

// The views point into `text`, which must outlive them. Runs of separators count as one: " nord,,
// sud" gives "nord" and "sud".
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\r\n,", at);
        if (start == std::string_view::npos) break;
        const auto end = text.find_first_of(" \t\r\n,", start);
        // For a word that runs to the end of the text, `end` is npos and the count far too large;
        // substr cuts it to what is left.
        out.push_back(text.substr(start, end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return out;
}

}  // namespace

Result<std::vector<std::string>> ResolveTargets(std::string_view text, const std::string& display,
                                                const std::vector<KnownStation>& known) {
    // A set, so that overlapping words name a station once: "st-02 st-01 st-02" gives st-01,
    // st-02.
    std::set<std::string> chosen;
    const auto words = Words(text);
    if (words.empty()) return Fail(Code::Refused, "aucune station visée");
    for (const std::string_view word : words) {
        const std::string w(word);
        if (w == "toutes") {
            // Stations without the display are passed over here, while one named outright is
            // refused below.
            for (const auto& s : known)
                if (Has(s, display)) chosen.insert(s.name);
            continue;
        }
        if (w.rfind("groupe:", 0) == 0) {
            const std::string group = w.substr(7);
            // Two flags keep two refusals apart: no station is in the group, or none of its
            // stations has the display.
            bool any = false, member = false;
            for (const auto& s : known) {
                if (s.group != group) continue;
                member = true;
                if (!Has(s, display)) continue;
                chosen.insert(s.name);
                any = true;
            }
            if (!member) return Fail(Code::Refused, "pas de groupe « " + group + " »");
            if (!any)
                return Fail(Code::Refused, "aucune station du groupe « " + group +
                                               " » n'a signalé d'afficheur « " + display + " »");
            continue;
        }
        if (!border::IsValidName(w))
            return Fail(Code::Refused, "« " + w + " » n'est pas un nom de station");
        const auto it = std::find_if(known.begin(), known.end(),
                                     [&](const KnownStation& s) { return s.name == w; });
        if (it == known.end()) return Fail(Code::Refused, "station inconnue : « " + w + " »");
        if (!Has(*it, display))
            return Fail(Code::Refused,
                        "la station " + w + " n'a pas signalé d'afficheur « " + display + " »");
        chosen.insert(w);
    }
    // Still empty only when every word was "toutes": the other kinds add a name or have already
    // returned.
    if (chosen.empty())
        return Fail(Code::Refused, "aucune station n'a signalé d'afficheur « " + display + " »");
    return std::vector<std::string>(chosen.begin(), chosen.end());
}

}  // namespace totem::office
