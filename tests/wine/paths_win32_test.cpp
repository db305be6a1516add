// Paths as Windows writes them, under Wine: a folder from the settings or
// from the system and a name joined with backslashes only, and names with
// accents kept byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "journal/journal.h"
#include "platform/state_dir.h"

namespace totem::agent {
namespace {

TEST(StateDir, PathsInItUseBackslashesOnly) {
    const struct {
        const char* dir;
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\ProgramData\\totem", "journal.sqlite", "C:\\ProgramData\\totem\\journal.sqlite"},
        {"C:/ProgramData/totem", "journal.sqlite", "C:\\ProgramData\\totem\\journal.sqlite"},
        {"C:\\ProgramData/totem/", "journal.sqlite", "C:\\ProgramData\\totem\\journal.sqlite"},
        {"D:\\station", "logs/totem-agent.log", "D:\\station\\logs\\totem-agent.log"},
        {"C:\\Données", "journal-été.sqlite", "C:\\Données\\journal-été.sqlite"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::PathIn(c.dir, c.name), c.path) << c.dir;
}

TEST(StateDir, TheSystemFolderAndItsFilesUseBackslashesOnly) {
    const std::string dir = platform::SystemStateDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.find('/'), std::string::npos) << dir;
    EXPECT_EQ(platform::SystemStatePath("journal.sqlite"), dir + "\\journal.sqlite");
    EXPECT_EQ(journal::DefaultJournalPath(), dir + "\\journal.sqlite");
}

}  // namespace
}  // namespace totem::agent
