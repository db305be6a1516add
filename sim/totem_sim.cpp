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

#include "decode_prices.h"
#include "display_sim.h"
#include "link/control_chars.h"
#include "port_alias.h"

namespace {

using namespace totem;
using totem::sim::Event;
using totem::sim::Reply;

const char* const kUsage =
    "usage : totem-sim [--as comN] [--silence] [--nak-enq] [--nak-once] [--nak-twice]\n"
    "                  [--reply-byte HEX] [--delay MS] [--hangup]\n"
    "Joue l'afficheur de prix sur un pseudo-terminal et affiche chaque échange.\n"
    "  --as comN        relie le pseudo-terminal au nom comN (dossier des ports)\n"
    "  --silence        ne répond rien à ENQ\n"
    "  --nak-enq        répond NAK à ENQ\n"
    "  --nak-once       refuse le premier bloc (NAK), accepte le second\n"
    "  --nak-twice      refuse les deux blocs\n"
    "  --reply-byte HEX répond cet octet au bloc (ni ACK ni NAK)\n"
    "  --delay MS       attend MS millisecondes avant chaque réponse\n"
    "  --hangup         coupe la ligne après ENQ\n";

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
    sim::Script script;
    std::string alias;
    std::uint32_t delay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--as") {
            const char* v = value();
            if (v == nullptr) return std::fprintf(stderr, "%s", kUsage), 2;
            alias = v;
        } else if (a == "--silence") {
            script.toEnq.kind = Reply::Silence;
        } else if (a == "--nak-enq") {
            script.toEnq.kind = Reply::Nak;
        } else if (a == "--nak-once") {
            script.toBlocks = {{Reply::Nak}};
        } else if (a == "--nak-twice") {
            script.toBlocks = {{Reply::Nak}, {Reply::Nak}};
        } else if (a == "--reply-byte") {
            const char* v = value();
            char* end = nullptr;
            const unsigned long b = v ? std::strtoul(v, &end, 16) : 256;
            if (v == nullptr || *end != '\0' || b > 255)
                return std::fprintf(stderr, "%s", kUsage), 2;
            script.toBlocks = {{Reply::Byte, static_cast<std::uint8_t>(b)}};
        } else if (a == "--delay") {
            const char* v = value();
            char* end = nullptr;
            const unsigned long ms = v ? std::strtoul(v, &end, 10) : 0;
            if (v == nullptr || *end != '\0' || ms > 60000)
                return std::fprintf(stderr, "%s", kUsage), 2;
            delay = static_cast<std::uint32_t>(ms);
        } else if (a == "--hangup") {
            script.toEnq.kind = Reply::HangUp;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "totem-sim : option inconnue : %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    script.toEnq.delayMs = delay;
    if (script.toBlocks.empty()) script.toBlocks = {{}, {}};
    for (auto& r : script.toBlocks) r.delayMs = delay;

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
