// The service's log file stays within its bound and keeps the newest lines,
// in order, across its rotated files.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ports_home.h"

namespace totem::platform {
namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, RotatesAtItsBoundAndKeepsTheNewestLinesInOrder) {
    testing::TempDir dir;
    const auto path = dir.Path() / "totem-agent.log";
    {
        LogFile log(path.string(), 1000, 3);
        for (int i = 0; i < 100; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "line %03d %s\n", i, std::string(40, 'x').c_str());
            log.Append(line);  // 50 bytes each
        }
    }
    std::string all;
    for (const char* suffix : {".3", ".2", ".1", ""}) {
        const auto file = dir.Path() / ("totem-agent.log" + std::string(suffix));
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_LE(std::filesystem::file_size(file), 1000u) << file;
        all += Read(file);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "totem-agent.log.4"));
    // Four files of 20 lines: the last 80 lines, none lost between files.
    ASSERT_EQ(all.size(), 80u * 50u);
    for (int i = 20; i < 100; ++i) {
        EXPECT_EQ(all.substr((i - 20) * 50, 9),
                  "line " + std::to_string(i).insert(0, 3 - std::to_string(i).size(), '0') + " ");
    }
}

TEST(LogFile, GoesOnFromTheSizeItFindsAndTakesALineLongerThanItsBound) {
    testing::TempDir dir;
    const auto path = dir.Path() / "a.log";
    std::ofstream(path) << std::string(900, 'o') << "\n";
    {
        LogFile log(path.string(), 1000, 2);
        log.Append(std::string(200, 'n') + "\n");   // past the bound: a new file
        log.Append(std::string(1500, 'l') + "\n");  // longer than the bound: alone in its file
    }
    EXPECT_EQ(std::filesystem::file_size(dir.Path() / "a.log.2"), 901u);
    EXPECT_EQ(std::filesystem::file_size(dir.Path() / "a.log.1"), 201u);
    EXPECT_EQ(std::filesystem::file_size(path), 1501u);
}

}  // namespace
}  // namespace totem::platform
