#pragma once
// The report drawn by `totem-journal rapport` in a child process: the
// drawing libraries are loaded there and go with it, never staying in the
// agent; the child opens the journal read-only; an abandoned report kills it.
#include <chrono>
#include <functional>
#include <string>

#include "agent/report_answer.h"

namespace totem::agent {

struct ChildReportSettings {
    std::string program;  // totem-journal
    std::string journal;  // the journal's file
    std::string tempDir;  // where the child writes the file; empty: the system's
    // The generation time the report states.
    std::function<report::Instant()> now;
    std::chrono::milliseconds timeLimit{std::chrono::minutes(2)};
};

ReportSource ChildReportSource(ChildReportSettings settings);

// totem-journal beside this program.
std::string ReportProgram();

}  // namespace totem::agent
