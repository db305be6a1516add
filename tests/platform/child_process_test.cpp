// A child process: its arguments as given (no shell), its outputs and exit
// code back, killed and reaped when the caller says stop or its time is up.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <filesystem>
#include <string>
#include <vector>

namespace totem::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsGoAsTheyAreAndOutputsComeBack) {
    const std::vector<std::string> said = {"simple", "deux mots", "", "guillemet \" dedans",
                                           "fin\\", "\\\"", "$HOME ; échappé « x »", "*"};
    std::vector<std::string> args = {"say", "3"};
    args.insert(args.end(), said.begin(), said.end());
    const auto end = RunChild(CHILD_HELPER, args, {});
    ASSERT_TRUE(end.has_value()) << Said(end.error());
    std::string lines;
    for (const std::string& s : said) lines += s + "\n";
    EXPECT_EQ(end->out, lines);
    EXPECT_EQ(end->err, "fin");
    EXPECT_EQ(end->exitCode, 3);
}

// A descriptor of ours that is not close-on-exec (a socket made without
// it, say) stays ours.
TEST(ChildProcess, ItHoldsNothingOfOursButItsThreeOutputs) {
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    const auto end = RunChild(CHILD_HELPER, {"files"}, {});
    ::close(held);
    ASSERT_TRUE(end.has_value()) << Said(end.error());
    EXPECT_EQ(end->out, "");
}

class HangingChild : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("totem-child-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        alive_ = (dir_ / "vivant").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string alive_;
};

// Stopped once it has shown it runs: killed and reaped, RunChild returns.
TEST_F(HangingChild, StopKillsIt) {
    ChildOptions options;
    options.stop = [&] {
        int pid = 0;
        std::ifstream(alive_) >> pid;
        return pid > 0;
    };
    const auto end = RunChild(CHILD_HELPER, {"hang", alive_}, options);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, ChildCode::Stopped);
    // Reaped, not a zombie: the id names no process any more.
    int pid = 0;
    std::ifstream(alive_) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(HangingChild, PastItsTimeItIsKilled) {
    ChildOptions options;
    options.timeLimit = 300ms;
    const auto end = RunChild(CHILD_HELPER, {"hang", alive_}, options);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, ChildCode::TimedOut);
}

TEST(ChildProcess, AProgramThatIsNotThereIsSaid) {
    const auto end = RunChild((fs::temp_directory_path() / "totem-absent" / "rien").string(), {}, {});
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, ChildCode::NotStarted);
    EXPECT_NE(end.error().words.find("impossible à lancer"), std::string::npos) << end.error().words;
}

TEST(ChildProcess, OwnProgramFolderHoldsThisTest) {
    EXPECT_EQ(fs::path(OwnProgramFolder()), fs::path(CHILD_HELPER).parent_path());
}

}  // namespace
}  // namespace totem::platform
