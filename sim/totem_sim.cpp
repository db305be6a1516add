// totem-sim: a price display on a pseudo-terminal, for trying the sender
// without the real sign. It prints each exchange as the display sees it.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cli/tool_start.h"
#include "display_sim.h"
#include "event_log.h"
#include "port_alias.h"
#include "sim_options.h"

namespace {

using namespace totem;
using totem::sim::Event;

// The printer: the only thread that writes the log, after the lines that
// say where the display is. It may wait on an output nobody reads; the
// display never does.
void PrintLog(sim::EventLog& log, const std::string& header) {
    using namespace std::chrono_literals;
    sim::LogFormatter format;
    if (std::fputs(header.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ::kill(::getpid(), SIGTERM);
        return;
    }
    for (;;) {
        // A run of noise is held while it goes on; a short quiet ends it.
        auto entry = log.Pop(format.Holding() ? 100ms : 1000ms);
        const bool took = entry.has_value();
        std::string text = took ? format.Take(*entry) : format.Flush();
        // What is already waiting goes out in the same write.
        for (int more = 0; entry && more < 256; ++more) {
            entry = log.Pop(0ms);
            if (entry) text += format.Take(*entry);
        }
        if (!text.empty() && (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)) {
            // An output closed under us (totem-sim | head) ends the program,
            // with the link put back.
            ::kill(::getpid(), SIGTERM);
            return;
        }
        if (!took && log.Done()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::StartTool();
    const auto parsed = sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "totem-sim : %s\nEssayez « totem-sim --help ».\n",
                     parsed.error.c_str());
        return 2;
    }
    if (parsed.options->help || parsed.options->version) {
        if (parsed.options->help)
            std::fputs(sim::kSimUsage, stdout);
        else
            cli::PrintVersion("totem-sim");
        return cli::FinishOutput("totem-sim") ? 0 : 1;
    }
    const sim::Script& script = parsed.options->script;
    const std::string& alias = parsed.options->alias;

    // Signals are taken by sigwait below, never by the display's thread.
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // An output closed under us (totem-sim | head) ends the program through
    // the printer, with the link put back, not by the signal.
    ::signal(SIGPIPE, SIG_IGN);

    // What the display hears is logged from its first byte: a sender may
    // open the line as soon as the link is there.
    sim::EventLog log;
    sim::DisplaySimulator display(script);
    display.SetListener([&log](const Event& e) {
        log.Push(e);
        // A display whose line is cut is gone: end as on Ctrl+C.
        if (e.kind == Event::HungUp) ::kill(::getpid(), SIGTERM);
    });
    if (const auto started = display.Start(); !started) {
        std::fprintf(stderr, "totem-sim : pas de pseudo-terminal : %s\n",
                     platform::Said(started.error()).c_str());
        return 1;
    }
    sim::PortAlias link;
    std::string note;
    if (!alias.empty()) {
        auto made = link.Make(alias, display.DevicePath());
        if (!made) {
            std::fprintf(stderr, "totem-sim : %s\n", platform::Said(made.error()).c_str());
            return 1;
        }
        note = std::move(*made);
    }
    std::string header;
    if (!note.empty()) header += "totem-sim : " + note + "\n";
    header += "totem-sim : afficheur prêt sur " + display.DevicePath() + "\n";
    if (!alias.empty())
        header += "totem-sim : relié comme " + alias + " (" + link.Path() + ")\n";
    header += "totem-sim : Ctrl+C pour arrêter\n\n";
    std::thread printer(PrintLog, std::ref(log), std::cref(header));

    int sig = 0;
    sigwait(&stop, &sig);
    // The user's link first: the printer may be stuck writing to an output
    // nobody reads, and then nothing after its join ends but the watchdog.
    const std::string warning = link.Restore();
    if (!warning.empty()) std::fprintf(stderr, "totem-sim : %s\n", warning.c_str());
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        std::_Exit(0);
    }).detach();
    display.SetListener(nullptr);
    display.Stop();
    log.Close();
    printer.join();
    std::printf("totem-sim : arrêté\n");
    return 0;
}
