#pragma once
// The text of a PDF as pdftotext -layout gives it, read line by line, and
// what poppler's tools print.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace totem::report {

// What `command` prints, with "[exit N]" after it when it fails.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
    return out;
}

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
