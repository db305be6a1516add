#pragma once
// The text of a PDF as pdftotext -layout gives it, read line by line.
#include <sstream>
#include <string>
#include <vector>

namespace totem::report {

// Whether one line holds every one of `parts`.
inline bool HasLineWith(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

}  // namespace totem::report
