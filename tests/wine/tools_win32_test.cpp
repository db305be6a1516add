// totem-send.exe and totem-journal.exe as a script on Windows runs them,
// under Wine with plain displays on com1 and com2 (wine_driver.cpp --tools):
// the system's port list, a send to com2 recorded in a journal whose name no
// ANSI code page can spell, and names that are no port, for totem-send.exe
// and totem-agent.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include "run_program.h"
#include "wine_scenarios.h"

namespace totem {
namespace {

using wine::OwnFolder;
using wine::RunProgram;

// The tools are built beside the tests: build-win64/tests/wine/ ->
// build-win64/app/ and build-win64/agent/.
std::wstring Tool(const wchar_t* folder, const wchar_t* name) {
    return L"\"" + OwnFolder() + L"..\\..\\" + folder + L"\\" + name + L"\"";
}
const std::wstring kSend = Tool(L"app", L"totem-send.exe");
const std::wstring kJournal = Tool(L"agent", L"totem-journal.exe");
const std::wstring kAgent = Tool(L"agent", L"totem-agent.exe");

// A folder of its own under %TEMP%, whose name has a Greek letter and a
// euro sign.
std::wstring ScratchFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder =
        std::wstring(temp) + L"totem-\u03a9\u20ac-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

TEST(ListPorts, NamesThePortsTheSystemHas) {
    const auto run = RunProgram(kSend + L" --list-ports");
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_NE(run.out.find("  com1    \\\\.\\COM1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  com2    \\\\.\\COM2"), std::string::npos) << run.out;
}

TEST(Send, ReachesTheNamedPortAndIsJournaledUnderAWideName) {
    const std::wstring journal = ScratchFolder() + L"\\journal-\u00e9t\u00e9.sqlite";
    // Wine gives the same process numbers again: a journal of an earlier run goes.
    for (const wchar_t* end : {L"", L"-wal", L"-shm"}) DeleteFileW((journal + end).c_str());
    for (const wchar_t* port : {L"com2", L"\\\\.\\COM2"}) {
        const auto sent =
            RunProgram(kSend + L" -p " + port + L" --test-prices --journal \"" + journal + L"\"");
        EXPECT_EQ(sent.exitCode, 0u) << sent.out;
        EXPECT_NE(sent.out.find(std::string(wine::kTestPayload) + "\nOK\n"), std::string::npos)
            << sent.out;
    }
    const auto listed = RunProgram(kJournal + L" --csv --journal \"" + journal + L"\"");
    EXPECT_EQ(listed.exitCode, 0u) << listed.out;
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = listed.out.find("totem-send", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 2u) << listed.out;
}

// Nothing but a port gets a frame: the name is refused before anything is
// opened (exit 2, the command line refused), and no display hears it.
TEST(Send, RefusesWhatIsNoPort) {
    const std::wstring folder = ScratchFolder();
    for (const std::wstring& port :
         {std::wstring(L"prix.txt"), folder + L"\\prix.txt",
          std::wstring(L"\\\\localhost\\c$\\prix.txt"), std::wstring(L"com256")}) {
        const auto run = RunProgram(kSend + L" -p \"" + port + L"\" --test-prices --no-journal");
        EXPECT_EQ(run.exitCode, 2u) << run.out;
        EXPECT_EQ(GetFileAttributesW((folder + L"\\prix.txt").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW(L"prix.txt"), INVALID_FILE_ATTRIBUTES);
    }
}

// A display named as on Linux is refused at start with why, before anything
// listens or opens.
TEST(Agent, RefusesADisplayOnADevicePath) {
    const auto run = RunProgram(kAgent + L" --listen 127.0.0.1:0 --state-dir \"" + ScratchFolder() +
                                L"\\state\" --display t=/dev/ttyS0");
    EXPECT_EQ(run.exitCode, 2u) << run.out;
    EXPECT_NE(run.out.find("afficheur t : « /dev/ttyS0 » n'est pas un port sous Windows (COM1 à "
                           "COM255, ou \\\\.\\NOM) : un chemin /dev n'y existe pas"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace totem
