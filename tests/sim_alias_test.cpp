// totem-sim --as comN as a user runs it: one simulator per name, the user's
// own link back in place however the simulator ended, and an end within a
// second of Ctrl+C whatever it was doing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "link/control_chars.h"
#include "ports_home.h"
#include "sim/port_alias.h"
#include "sim_process.h"
#include "wait_for.h"

extern char** environ;

namespace totem {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::PortsHome;
using testing::WaitFor;

const std::string kUserDevice = "/dev/ttyUSB-of-the-user";

using testing::Sim;

class SimAlias : public ::testing::Test {
protected:
    fs::path Com1() const { return home_.Folder() / "com1"; }
    fs::path Saved() const { return home_.Folder() / "com1.avant-totem-sim"; }
    // Reads the link itself and not what it leads to, so a link to a device that does not exist
    // still gives its text. A missing name, or one that is not a link, gives "".
    std::string Target(const fs::path& p) const {
        std::error_code ec;
        return fs::is_symlink(fs::symlink_status(p)) ? fs::read_symlink(p, ec).string() : "";
    }
    // Waits until `sim` is ready, and returns the device com1 links to.
    std::string Ready(Sim& sim) const {
        // The "Ctrl+C" in the simulator's output is taken as the sign that its link is in place,
        // so com1 is read only after it. An empty result means either that the text did not come
        // in 5 s or that com1 is no link; callers stop on both.
        return sim.WaitForOutput("Ctrl+C", 5s) ? Target(Com1()) : std::string();
    }
    void UserLink(const std::string& device) const { home_.Link("com1", device); }

    // Belongs to the fixture, so it outlives the Sim objects local to a test: a simulator is ended
    // before its ports folder goes away.
    PortsHome home_;
};

TEST_F(SimAlias, ASecondSimulatorOnTheSameNameIsRefused) {
    UserLink(kUserDevice);
    Sim first({"--as", "com1"});
    const std::string device = Ready(first);
    ASSERT_FALSE(device.empty());

    Sim second({"--as", "com1"});
    // Wait has to come before Errors, which gives "" until the exit status is known.
    EXPECT_EQ(second.Wait(5s), 1);
    EXPECT_NE(second.Errors().find("com1 est déjà pris par un autre totem-sim"), std::string::npos);
    // The refused run must not have touched the link the first one holds.
    EXPECT_EQ(Target(Com1()), device);

    first.Signal(SIGINT);
    // A 0 shows that the signal was handled: Wait reports a process killed by SIGINT as 128 + 2 =
    // 130.
    EXPECT_EQ(first.Wait(5s), 0);
    EXPECT_EQ(Target(Com1()), kUserDevice);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Saved())));
}

// kill -9 leaves our link in place; the next run on the name tidies up.
TEST_F(SimAlias, AfterKillNineTheNextRunPutsBackWhatWasThere) {
    for (const bool hadLink : {true, false}) {
        SCOPED_TRACE(hadLink ? "with a link of the user's" : "with no link before");
        // The first pass ends with the user's link put back, so it has to go before the pass that
        // starts with none. Removing a name that is not there is no error.
        fs::remove(Com1());
        if (hadLink) UserLink(kUserDevice);
        {
            Sim killed({"--as", "com1"});
            ASSERT_FALSE(Ready(killed).empty());
            killed.Signal(SIGKILL);
            // Reaps the killed process, so that it is really gone before the next run looks at the
            // name. The value would be 128 + 9 = 137; only the fact that it ended is checked.
            ASSERT_TRUE(killed.Wait(5s));
        }
        Sim next({"--as", "com1"});
        ASSERT_FALSE(Ready(next).empty());
        // By now the new run has put the user's link back and then taken the name again, so the
        // saved link is there once more. With no link before, there is nothing to save.
        EXPECT_EQ(Target(Saved()), hadLink ? kUserDevice : "");
        // Seen holds only what was read while waiting for "Ctrl+C", so the message must be printed
        // by then.
        EXPECT_EQ(next.Seen().find("remis en place") != std::string::npos, hadLink);
        next.Signal(SIGTERM);
        EXPECT_EQ(next.Wait(5s), 0);
        // symlink_status keeps the check on the link: plain exists would follow it to a device
        // that need not be there, and say false.
        EXPECT_EQ(fs::exists(fs::symlink_status(Com1())), hadLink);
        EXPECT_EQ(Target(Com1()), hadLink ? kUserDevice : "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(Saved())));
    }
}

TEST_F(SimAlias, ALeftOverIsNotTouchedWhenTheUserChangedTheLinkSince) {
    UserLink(kUserDevice);
    {
        Sim killed({"--as", "com1"});
        ASSERT_FALSE(Ready(killed).empty());
        killed.Signal(SIGKILL);
        ASSERT_TRUE(killed.Wait(5s));
    }
    // com1 now leads neither to the killed run's device nor to the saved one. The next run cannot
    // tell which to keep, so it must refuse with 1 and leave both links as they are.
    UserLink("/dev/ttyUSB-new");
    Sim next({"--as", "com1"});
    EXPECT_EQ(next.Wait(5s), 1);
    EXPECT_NE(next.Errors().find("a changé depuis"), std::string::npos);
    EXPECT_EQ(Target(Com1()), "/dev/ttyUSB-new");
    EXPECT_EQ(Target(Saved()), kUserDevice);
}

// Writes ENQs to the line, never reading the answers, until the simulator's
// log has filled the pipe `out` that nobody reads either.
void Flood(const std::string& device, int out) {
    // Non-blocking, so that a full line makes write fail at once instead of holding up the loop
    // that watches the pipe.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> enqs(64, ENQ);
    // EXPECT and not ASSERT, so that a failure still reaches the close below.
    EXPECT_TRUE(testing::FeedUntilOutputStuck(out, [&] {
        if (::write(fd, enqs.data(), enqs.size()) < 0) std::this_thread::sleep_for(1ms);
    }));
    ::close(fd);
}

TEST_F(SimAlias, CtrlCEndsItWithinASecondEvenWithItsOutputUnread) {
    UserLink(kUserDevice);
    Sim sim({"--as", "com1"});
    const std::string device = Ready(sim);
    ASSERT_FALSE(device.empty());
    Flood(device, sim.Output());
    sim.Signal(SIGINT);
    // However it ended, by exit or by signal, counts here; the link is what must be right.
    EXPECT_TRUE(sim.Wait(3s).has_value());
    EXPECT_EQ(Target(Com1()), kUserDevice);
}

TEST_F(SimAlias, AClosedOutputEndsItWithTheLinkPutBack) {
    UserLink(kUserDevice);
    Sim sim({"--as", "com1"});
    const std::string device = Ready(sim);
    ASSERT_FALSE(device.empty());
    sim.CloseOutput();
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With the reading end closed, the simulator notices only when it next writes to its log; this
    // one EOT gives it something to log.
    ASSERT_EQ(::write(fd, &EOT, 1), 1);
    ::close(fd);
    EXPECT_TRUE(sim.Wait(5s).has_value());
    EXPECT_EQ(Target(Com1()), kUserDevice);
}

// What totem-sim tells the user, a caller tells by its code: a wrong name,
// a name in use, an earlier run's link the user has replaced since; and
// what a run tidied up is its note.
TEST_F(SimAlias, EachRefusalHasItsCodeAndATidyUpItsNote) {
    struct Case {
        const char* name;
        std::function<void()> before;
        const char* as;
        std::optional<sim::Code> refused;  // none: made, with `note`
        const char* note;
    };
    sim::PortAlias holder;
    const Case cases[] = {
        {"not a comN name", [] {}, "tty1", sim::Code::BadName, ""},
        {"held by another", [&] { ASSERT_TRUE(holder.Make("com1", "/dev/pts/held")); }, "com1",
         sim::Code::Taken, ""},
        {"left over, the name changed since",
         [&] {
             holder.Restore();
             UserLink("/dev/ttyUSB-new");
             fs::create_symlink(kUserDevice, Saved());
         },
         "com1", sim::Code::Leftover, ""},
        {"left over, the name gone", [&] { fs::remove(Com1()); }, "com1", std::nullopt,
         "lien com1 d'avant remis en place (laissé par un totem-sim arrêté)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        sim::PortAlias alias;
        const auto made = alias.Make(c.as, "/dev/pts/ours");
        if (c.refused) {
            ASSERT_FALSE(made) << *made;
            EXPECT_EQ(made.error().code, *c.refused) << made.error().words;
            continue;
        }
        ASSERT_TRUE(made) << made.error().words;
        EXPECT_EQ(*made, c.note);
        EXPECT_EQ(Target(Com1()), "/dev/pts/ours");
        alias.Restore();
        EXPECT_EQ(Target(Com1()), kUserDevice);
    }
}

}  // namespace
}  // namespace totem
