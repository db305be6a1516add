// totem-wine-driver: runs a Windows test program under Wine with price
// displays on its COM ports, then checks what each display received.
//
//   totem-wine-driver --prefix DIR (--link | --dialog | --tools) -- COMMAND [ARGS...]
//
// --link puts one display per exchange scenario (wine_scenarios.h) on its
// port; --dialog puts one plain display on com1, which the dialog tests send
// the test prices to (kDialogExchanges times); --tools puts plain displays on
// com1 and com2, and the tools' test sends the test prices to com2 only
// (kToolsExchanges times). Each display is a pseudo-terminal that Wine finds
// through HKLM\Software\Wine\Ports.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/control_chars.h"
#include "link/price_block.h"
#include "sim/display_sim.h"
#include "wine_scenarios.h"

namespace {

using namespace totem;
namespace fs = std::filesystem;

// A whole test program under Wine takes seconds; this only stops a hang.
constexpr auto kCommandTimeout = std::chrono::seconds(120);

struct Display {
    std::string name;  // what to call it in the report
    std::string port;  // "com1"
    std::string payload;
    bool sendOk = true;
    wine::Line line = wine::Line::OneBlock;
    std::unique_ptr<sim::DisplaySimulator> sim;
    int exchanges = 1;  // how many times the exchange must have crossed
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Runs argv and returns its exit status; -1 when it could not start or had to
// be stopped. With `shim`, the program runs with the pseudo-terminal shim.
int Run(const std::vector<std::string>& args, std::chrono::seconds timeout, bool shim = false,
        bool quiet = false) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setpgid(0, 0);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (shim) {
            // The simulated displays sit on pseudo-terminals, which refuse
            // the line's 7 data bits and parity (see pty_line_shim.cpp).
            ::setenv("LD_LIBRARY_PATH", TOTEM_PTY_SHIM_PATH, 1);
            ::setenv("LD_PRELOAD", "libtotem_pty_shim.so", 1);
        }
        ::execvp(argv[0], argv.data());
        std::perror(argv[0]);
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "wine-driver: %s took too long, stopped\n", args[0].c_str());
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Maps every display's port to its pseudo-terminal, and no other port, so a
// mapping left by an earlier run cannot lead to a stale device.
bool MapPorts(const fs::path& prefix, const std::vector<Display>& displays) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(prefix / "dosdevices", ec)) {
        const std::string n = entry.path().filename().string();
        if (n.rfind("com", 0) == 0) fs::remove(entry.path(), ec);
    }
    const fs::path reg = prefix / "totem-ports.reg";
    {
        std::ofstream out(reg);
        out << "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
        for (const auto& d : displays) {
            out << "\"" << Upper(d.port) << "\"=\"" << d.sim->DevicePath() << "\"\n";
        }
    }
    if (Run({"wine", "reg", "import", reg.string()}, kCommandTimeout) != 0) {
        std::fprintf(stderr, "wine-driver: wine reg import failed\n");
        return false;
    }
    // Wine reads the port mappings when its server starts. The server is
    // started here, apart, so that its noise at exit stays out of the log.
    Run({"wineserver", "-k"}, kCommandTimeout);
    Run({"wineserver", "-w"}, kCommandTimeout);
    Run({"wineserver", "-p5"}, kCommandTimeout, false, true);
    return true;
}

std::vector<std::uint8_t> Expected(const Display& d) {
    std::vector<std::uint8_t> bytes;
    const auto block = BuildBlock(d.payload);
    const int blocks = d.line == wine::Line::EnqEot ? 0 : d.line == wine::Line::OneBlock ? 1 : 2;
    for (int n = 0; n < d.exchanges; ++n) {
        bytes.push_back(ENQ);
        for (int i = 0; i < blocks; ++i) {
            bytes.insert(bytes.end(), block->bytes.begin(), block->bytes.begin() + block->length);
            bytes.push_back(block->bcc);
        }
        bytes.push_back(EOT);
    }
    return bytes;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char h[4];
    for (auto b : bytes) {
        std::snprintf(h, sizeof h, "%02X ", b);
        s += h;
    }
    return s.empty() ? "(nothing)" : s;
}

bool Check(const Display& d) {
    const auto want = Expected(d);
    const auto got = d.sim->ReceivedBytes();
    const auto accepted = d.sim->Accepted();
    const std::vector<std::string> wantAccepted(d.sendOk ? d.exchanges : 0, d.payload);
    if (got == want && accepted == wantAccepted) {
        std::printf("wine-driver: %-20s %-5s the display received what it should\n", d.name.c_str(),
                    d.port.c_str());
        return true;
    }
    std::printf(
        "wine-driver: %-20s %-5s FAILED\n  expected %s\n  received %s\n  accepted %zu block(s)\n",
        d.name.c_str(), d.port.c_str(), Hex(want).c_str(), Hex(got).c_str(), accepted.size());
    return false;
}

// The program has ended, but the last bytes it wrote (an EOT) may still be on
// their way through a pseudo-terminal: wait until each display has as many as
// it should, or a generous while for one that never gets them.
void WaitForTheLastBytes(const std::vector<Display>& displays) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const auto& d : displays) {
        const std::size_t want = Expected(d).size();
        while (d.sim->ReceivedBytes().size() < want && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: totem-wine-driver --prefix DIR (--link | --dialog | --tools) -- COMMAND "
                 "[ARGS...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path prefix;
    std::string mode;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--prefix" && i + 1 < argc)
            prefix = fs::absolute(argv[++i]);
        else if (a == "--link" || a == "--dialog" || a == "--tools")
            mode = a;
        else if (a == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        } else
            return Usage();
    }
    if (prefix.empty() || mode.empty() || command.empty()) return Usage();
    ::setenv("WINEPREFIX", prefix.c_str(), 1);

    std::vector<Display> displays;
    if (mode == "--link") {
        for (const auto& s : wine::kScenarios) {
            displays.push_back({s.name, s.port, s.payload, s.sendOk, s.line,
                                std::make_unique<sim::DisplaySimulator>(s.script)});
        }
    } else if (mode == "--tools") {
        for (const char* port : {"com1", "com2"}) {
            displays.push_back({std::string("Tools ") + port, port, wine::kTestPayload, true,
                                wine::Line::OneBlock, std::make_unique<sim::DisplaySimulator>(),
                                std::string(port) == wine::kToolsPort ? wine::kToolsExchanges : 0});
        }
    } else {
        displays.push_back({"Dialog", wine::kDialogPort, wine::kTestPayload, true,
                            wine::Line::OneBlock, std::make_unique<sim::DisplaySimulator>(),
                            wine::kDialogExchanges});
    }
    for (auto& d : displays) {
        if (const auto started = d.sim->Start(); !started) {
            std::fprintf(stderr, "wine-driver: no pseudo-terminal: %s\n",
                         platform::Said(started.error()).c_str());
            return 1;
        }
    }
    if (!MapPorts(prefix, displays)) return 1;

    const int status = Run(command, kCommandTimeout, true);
    WaitForTheLastBytes(displays);
    bool ok = status == 0;
    if (!ok) std::printf("wine-driver: the test program failed (status %d)\n", status);
    for (const auto& d : displays) ok = Check(d) && ok;
    for (auto& d : displays) d.sim->Stop();
    return ok ? 0 : 1;
}
