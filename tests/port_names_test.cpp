// Which device a port name opens on Linux.
#include "link/port_names.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <fstream>

#include "sim_fixture.h"

namespace totem {
namespace {

TEST(PortNames, ComNumber) {
    // Zero can stand for "no number" because com0 is itself refused. Case is ignored, but leading
    // zeros and spaces around the name are not accepted, so com01 is not another way to write
    // com1.
    const struct {
        const char* name;
        int n;  // 0: not a com name
    } cases[] = {
        {"com1", 1},   {"COM1", 1}, {"cOm12", 12}, {"com255", 255}, {"com0", 0},
        {"com256", 0}, {"com", 0},  {"com01", 0},  {"com1 ", 0},    {" com1", 0},
        {"com1a", 0},  {"con1", 0}, {"com-1", 0},  {"com1000", 0},  {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ComNumber(c.name).value_or(0), c.n) << c.name;
}

// Only com1 to com255 and one name of the local device namespace reach a
// port on Windows; a file, a share or a path inside a device never does.
TEST(PortNames, WindowsNames) {
    // The name is a std::string built with a length so that a NUL stays inside it. From a plain
    // literal, "com1\0x" would shrink to the valid name com1 and the row would test nothing. The
    // last row's nine characters end on the NUL itself.
    const struct {
        std::string name;
        const char* device;  // nullptr: no port
    } cases[] = {
        {"com1", "\\\\.\\com1"},
        {"COM10", "\\\\.\\COM10"},
        {"com255", "\\\\.\\com255"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
        {"com256", nullptr},
        {"com0", nullptr},
        {"prices.txt", nullptr},
        {"C:\\prix.txt", nullptr},
        {"\\\\server\\share\\com1", nullptr},
        {"\\\\.\\", nullptr},
        {"\\\\.\\C:\\prix.txt", nullptr},
        {"\\\\.\\pipe\\x", nullptr},
        {"\\\\?\\COM1", nullptr},
        {"//./COM1", nullptr},
        {std::string("com1\0x", 6), nullptr},
        {std::string("\\\\.\\COM1\0x", 9), nullptr},
    };
    // A com name gains the device prefix and keeps its case, so COM10 becomes \\.\COM10; Windows
    // needs that prefix to open ports above COM9. A name that already has the prefix comes back
    // unchanged, provided that a single name follows it.
    for (const auto& c : cases) {
        const PortPath p = ResolveWindowsPortName(c.name);
        if (c.device == nullptr) {
            EXPECT_EQ(p.device, "") << c.name;
            EXPECT_EQ(p.error.kind, PortError::NotFound) << c.name;
        } else {
            EXPECT_EQ(p.device, c.device) << c.name;
            EXPECT_EQ(p.error.kind, PortError::None) << c.name;
        }
    }
}

// Both values come in as arguments, so the environment is left alone. An empty or relative first
// value counts as unset, and with neither value the result is an empty folder name, which
// ResolvePortName accepts.
TEST(PortNames, PortsFolderFollowsXdgThenHome) {
    EXPECT_EQ(PortsFolder("/x/cfg", "/home/u"), "/x/cfg/totem/ports");
    EXPECT_EQ(PortsFolder(nullptr, "/home/u"), "/home/u/.config/totem/ports");
    EXPECT_EQ(PortsFolder("", "/home/u"), "/home/u/.config/totem/ports");
    EXPECT_EQ(PortsFolder("relative", "/home/u"), "/home/u/.config/totem/ports");
    EXPECT_EQ(PortsFolder(nullptr, nullptr), "");
}

TEST(PortNames, LinkFirstThenTtyS) {
    testing::TempDir dir;
    const std::string folder = dir.Path().string();
    // The link can be made whether or not an adapter is plugged in: creating it does not need its
    // target to exist.
    std::filesystem::create_symlink("/dev/ttyUSB0", dir.Path() / "com1");
    // Com numbers start at 1 and ttyS numbers at 0, so com12 without a link gives /dev/ttyS11. A
    // path under /dev passes as it is, while a bare device name or a climb out of the folder gives
    // no port.
    const struct {
        const char* name;
        std::string path;  // empty: no port
    } cases[] = {
        {"com1", folder + "/com1"},  // the link itself, opened through the link
        {"COM2", "/dev/ttyS1"},
        {"com12", "/dev/ttyS11"},
        {"/dev/ttyUSB3", "/dev/ttyUSB3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
         "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"ttyS0", ""},
        {"../com1", ""},
    };
    // The 15 characters take in the NUL and what follows it. A C call would stop at the NUL and
    // open /dev/ttyS0, a device other than the full name given.
    EXPECT_EQ(ResolvePortName(std::string_view("/dev/ttyS0\0-cut", 15), folder).device, "");
    for (const auto& c : cases) {
        const PortPath p = ResolvePortName(c.name, folder);
        EXPECT_EQ(p.device, c.path) << c.name;
        EXPECT_EQ(p.error.kind, c.path.empty() ? PortError::NotFound : PortError::None) << c.name;
    }
    // With no ports folder there is no link to look for, so com1 goes straight to its ttyS device,
    // even though a com1 link exists in the test's folder.
    EXPECT_EQ(ResolvePortName("com1", "").device, "/dev/ttyS0");
}

TEST(PortNames, OnlyAMissingFolderOrLinkFallsBackToTtyS) {
    testing::TempDir dir;
    const auto file = dir.Path() / "file";
    std::ofstream(file) << "not a folder";
    const auto loop = dir.Path() / "loop";
    std::filesystem::create_symlink(loop, loop);  // a folder that cannot be looked into
    const auto unmounted = dir.Path() / "unmounted";
    // The target is never created. The link itself exists, and that is what sets this case apart
    // from a folder that was never made, though the system's code is ENOENT for both.
    std::filesystem::create_symlink(dir.Path() / "media" / "disk" / "ports", unmounted);
    const auto empty = dir.Path() / "empty";
    std::filesystem::create_directory(empty);
    const auto viaLink = dir.Path() / "via-link";
    std::filesystem::create_directory_symlink(empty, viaLink);
    // The fallback is right only when it is certain that no com1 link exists. When the folder
    // cannot be looked into, com1 may be linked to another device, and using /dev/ttyS0 could send
    // to the wrong one; the system's code is kept for the message instead.
    const struct {
        const char* name;
        std::filesystem::path folder;
        int osCode;  // 0: falls back to /dev/ttyS0
    } cases[] = {
        {"no folder at all", dir.Path() / "none", 0},
        {"no parent either", dir.Path() / "none" / "ports", 0},
        {"a folder without the link", empty, 0},
        {"a link to a folder without the link", viaLink, 0},
        {"a regular file", file, ENOTDIR},
        {"below a regular file", file / "ports", ENOTDIR},
        {"a dangling link: a disk not mounted", unmounted, ENOENT},
        {"a loop of links", loop, ELOOP},
    };
    for (const auto& c : cases) {
        const PortPath p = ResolvePortName("com1", c.folder.string());
        if (c.osCode == 0) {
            EXPECT_EQ(p.device, "/dev/ttyS0") << c.name;
            EXPECT_EQ(p.error.kind, PortError::None) << c.name;
        } else {
            EXPECT_EQ(p.device, "") << c.name;
            EXPECT_EQ(p.error.kind, PortError::FolderUnreadable) << c.name;
            EXPECT_EQ(p.error.osCode, c.osCode) << c.name;
        }
    }

    const PortPath unreadable = ResolvePortName("com1", unmounted.string());
    // The transmission says so, and opens nothing in its place.
    LinkState link;
    // The failed resolution travels in the link, with its error and an empty device, and SendTrame
    // turns it into a result and a diagnosis.
    link.port = unreadable;
    link.baudRate = 1200;
    SendTrame(link);
    EXPECT_EQ(link.result, SendResult::PortUnavailable);
    EXPECT_EQ(link.diagnosis, Diagnosis::PortsFolderUnreadable);
    EXPECT_EQ(DiagnosisMessage(link), "dossier des ports illisible");
}

// A name that gives no device is said with why: what a port is called where
// the agent runs, the system's words for a folder it could not read.
TEST(PortNames, ANameWithNoDeviceSaysWhy) {
    // The hint about /dev is added only for a name that is such a path; com0 gets the general
    // sentence alone.
    EXPECT_EQ(WindowsNoDeviceReason("/dev/ttyS0"),
              "« /dev/ttyS0 » n'est pas un port sous Windows (COM1 à COM255, ou \\\\.\\NOM) : "
              "un chemin /dev n'y existe pas");
    EXPECT_EQ(WindowsNoDeviceReason("com0"),
              "« com0 » n'est pas un port sous Windows (COM1 à COM255, ou \\\\.\\NOM)");
    EXPECT_EQ(NoDeviceReason("ttyUSB0", ResolvePortName("ttyUSB0", "").error),
              "« ttyUSB0 » n'est pas un port (com1 à com255, ou le chemin d'un périphérique)");
    testing::TempDir dir;
    const auto loop = dir.Path() / "loop";
    std::filesystem::create_symlink(loop, loop);
    // The folder is a link to itself, so looking into it fails with ELOOP. The expected text takes
    // the system's words from SystemErrorText instead of spelling them out, as they vary with the
    // system.
    const PortPath unreadable = ResolvePortName("com1", loop.string());
    EXPECT_EQ(NoDeviceReason("com1", unreadable.error),
              "dossier des ports illisible : " + SystemErrorText(ELOOP));
}

// The agent's line for each display: a path given as the port is said once.
TEST(PortNames, PortWordsSayThePortOnce) {
    // A real failed resolution, so the last row also checks that the reason from NoDeviceReason is
    // carried whole inside the brackets.
    const PortPath none = ResolvePortName("ttyUSB0", "");
    const struct {
        const char* name;
        PortPath device;
        std::string words;
    } cases[] = {
        {"com2", {"/dev/ttyS1", {}}, "com2 (/dev/ttyS1)"},
        {"/dev/ttyUSB0", {"/dev/ttyUSB0", {}}, "/dev/ttyUSB0"},
        {"ttyUSB0", none,
         "ttyUSB0 (aucun périphérique : « ttyUSB0 » n'est pas un port (com1 à com255, ou le "
         "chemin d'un périphérique))"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortWords(c.name, c.device), c.words) << c.name;
}

}  // namespace
}  // namespace totem
