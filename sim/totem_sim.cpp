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
#include "decode_prices.h"
#include "display_sim.h"
#include "link/control_chars.h"
#include "port_alias.h"
#include "sim_options.h"

namespace {

using namespace totem;
using totem::sim::Event;
using totem::sim::Reply;

std::string ByteName(std::uint8_t b) {
    if (const char* n = ControlName(b)) return n;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    return hex;
}

// "ENQ reçu" and the reply share a line; a line left open by silence is
// closed by whatever comes next.
// The prices decoded from a block are printed under its line.
bool g_lineOpen = false;
std::string g_prices;

void CloseLine(const char* reply) {
    if (!g_lineOpen) return;
    std::printf("%s%s\n%s", reply != nullptr ? " \u2192 " : "", reply != nullptr ? reply : "",
                g_prices.c_str());
    g_prices.clear();
    g_lineOpen = false;
}

void Print(const Event& e) {
    if (e.kind == Event::Replied) {
        const std::string name = ByteName(e.byte);
        if (g_lineOpen)
            CloseLine(name.c_str());
        else
            std::printf("\u2192 %s\n", name.c_str());
        std::fflush(stdout);
        return;
    }
    if (e.kind != Event::HungUp) CloseLine(nullptr);
    g_lineOpen = e.kind == Event::EnqReceived || e.kind == Event::BlockReceived;
    switch (e.kind) {
        case Event::Replied: break;
        case Event::EnqReceived: std::printf("ENQ reçu"); break;
        case Event::BlockReceived: {
            std::printf("bloc reçu : \u00ab %s \u00bb (%zu octets)%s, BCC %s (%02X)",
                        e.payload.c_str(), e.payload.size() + 4,
                        e.headerOk ? "" : ", en-tête incorrect", e.bccOk ? "correct" : "incorrect",
                        e.bcc);
            if (!e.bccOk) std::printf(", attendu %02X", e.expectedBcc);
            if (const auto prices = sim::DecodePrices(e.payload); prices && e.bccOk) {
                g_prices = "  prix reçus :";
                for (const auto& [label, price] : *prices) g_prices += "  " + label + " " + price;
                g_prices += "\n";
            }
            break;
        }
        case Event::EotReceived: std::printf("EOT reçu, fin de l'échange\n\n"); break;
        case Event::StrayByte:
            std::printf("octet hors bloc : %s\n", ByteName(e.byte).c_str());
            break;
        case Event::HungUp:
            CloseLine("ligne coupée");
            std::fflush(stdout);
            ::kill(::getpid(), SIGTERM);
            break;
    }
    if (std::fflush(stdout) != 0) ::kill(::getpid(), SIGTERM);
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
    // Print, with the link put back, not by the signal.
    ::signal(SIGPIPE, SIG_IGN);

    sim::DisplaySimulator display(script);
    std::string error;
    if (!display.Start(&error)) {
        std::fprintf(stderr, "totem-sim : pas de pseudo-terminal (%s)\n", error.c_str());
        return 1;
    }
    sim::PortAlias link;
    std::string note;
    if (!alias.empty() && !link.Make(alias, display.DevicePath(), &error, &note)) {
        std::fprintf(stderr, "totem-sim : %s\n", error.c_str());
        return 1;
    }
    if (!note.empty()) std::printf("totem-sim : %s\n", note.c_str());
    display.SetListener(Print);
    std::printf("totem-sim : afficheur prêt sur %s\n", display.DevicePath().c_str());
    if (!alias.empty())
        std::printf("totem-sim : relié comme %s (%s)\n", alias.c_str(), link.Path().c_str());
    std::printf("totem-sim : Ctrl+C pour arrêter\n\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    // The user's link first: the display's thread may be stuck writing to an
    // output nobody reads, and then nothing after this point ends.
    const std::string warning = link.Restore();
    if (!warning.empty()) std::fprintf(stderr, "totem-sim : %s\n", warning.c_str());
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        std::_Exit(0);
    }).detach();
    display.SetListener(nullptr);
    display.Stop();
    std::printf("totem-sim : arrêté\n");
    return 0;
}
