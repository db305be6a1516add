// totem-send: one price message to the display from a shell, through the
// same panel and transmission as the dialog.
#include <cstdio>
#include <string>
#include <vector>

#include "station/price_check.h"
#include "app/cp1252.h"
#include "app/panel.h"
#include "app/send/list_ports.h"
#include "app/send/send_journal.h"
#include "app/send/send_options.h"
#include "app/send/send_stop.h"
#include "cli/system_text.h"
#include "cli/tool_start.h"
#include "link/port_names.h"
#include "wire/price_guard.h"

namespace {

using namespace totem;

constexpr const char* kProgram = "totem-send";

// Exit codes; scripts tell the causes apart by them.
constexpr int kAcknowledged = 0;
constexpr int kNotAcknowledged = 1;
constexpr int kRefused = 2;
constexpr int kPortUnavailable = 3;
constexpr int kOutputLost = 4;
constexpr int kBySignal = 128;

int Refuse(const std::string& why) {
    std::fprintf(stderr, "%s : %s\n", kProgram, why.c_str());
    return kRefused;
}

// Ends with what stdout could take: output that never arrived is a failure
// even when the display acknowledged.
int Finish(int status) {
    if (!cli::FinishOutput(kProgram) && status == kAcknowledged) return kOutputLost;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    cli::StartTool();
    CatchStopRequests();
    const auto parsed = ParseSendOptions(cli::ToolArguments(argc, argv));
    if (!parsed.options) {
        std::fprintf(stderr, "%s : %s\nEssayez « %s --help ».\n", kProgram, parsed.error.c_str(),
                     kProgram);
        return kRefused;
    }
    const SendOptions& opt = *parsed.options;
    if (opt.help) {
        std::fputs(kSendUsage, stdout);
        return Finish(kAcknowledged);
    }
    if (opt.version) {
        cli::PrintVersion(kProgram);
        return Finish(kAcknowledged);
    }
    if (opt.listPorts) {
        std::fputs(DescribeSystemPorts().c_str(), stdout);
        return Finish(kAcknowledged);
    }

    LinkState link;
    TotemPanel panel(link);
    panel.PanelStart();
    const auto fields = panel.PriceFields();
    for (std::size_t p = 0; p < kProducts.size(); ++p) {
        if (!opt.testPrices) fields[p]->clear();
        if (opt.prices[p]) *fields[p] = *opt.prices[p];
    }
    // The agent's own check, before any port is opened: a price the agent
    // would refuse is refused here in the same words. What the line cannot
    // carry is the panel's to refuse, as the window does.
    PriceTexts texts;
    for (std::size_t p = 0; p < kProducts.size(); ++p) texts[p] = Cp1252ToUtf8(*fields[p]);
    const station::PriceVerdict verdict = station::CheckPrices(texts, opt.pattern, opt.force);
    if (verdict.kind == station::PriceVerdict::BadFormat)
        return Refuse(verdict.message + " ; --force l'envoie tout de même");
    // The guard against typing errors, on the prices given: totem-send does
    // not know what the sign shows, so only the plausible band applies.
    if (!opt.force) {
        wire::NamedPrices given;
        for (std::size_t p = 0; p < kProducts.size(); ++p) {
            if (opt.prices[p]) given[p] = texts[p];
        }
        const auto held = wire::GuardPrices(given, std::nullopt, {}, wire::GuardSettings{});
        if (!held.empty())
            return Refuse("jeu retenu, à confirmer : " + wire::HeldBackLine(held) +
                          " ; --force l'envoie tout de même");
    }
    // A device path goes to the system as it was typed; only the panel's
    // texts are Windows-1252.
    panel.m_port = opt.port;
    link.portName = opt.port;

    bool traceLost = false;
    std::string journalTrace;
    const std::uint32_t start = MsClock();
    const bool journaling = !opt.noJournal;
    if (opt.trace || journaling) {
        link.trace = [&](TraceItem item, const std::uint8_t* bytes, std::size_t count) {
            const std::string line = FormatTrace(MsClock() - start, item, bytes, count) + "\n";
            if (journaling) journalTrace += line;
            // A trace nobody can read any more is dropped; the exchange goes on.
            if (!opt.trace || traceLost) return;
            traceLost = std::fputs(line.c_str(), stderr) < 0;
        };
    }

    if (StopRequest() != 0) return kBySignal + StopRequest();
    panel.Affichage();

    if (link.result == SendResult::PayloadRefused) return Refuse(DiagnosisMessage(link));
    if (journaling) {
        // The journal is a record of what happened, not a condition of it:
        // a journal that cannot be written is said, the exit status stays.
        std::string why =
            cli::JournalBuiltIn()
                ? cli::RecordSentExchange(opt.journal, link, journalTrace, MsClock() - start)
                : "ce totem-send est construit sans journal (--no-journal : n'en demander aucun)";
        if (!why.empty())
            std::fprintf(stderr, "%s : journal non écrit : %s\n", kProgram, why.c_str());
    }
    std::printf("%s\n%s\n", Cp1252ToUtf8(panel.m_trame).c_str(), panel.m_status.c_str());
    int status = kAcknowledged;
    switch (link.result) {
        case SendResult::Acknowledged: break;
        case SendResult::PortUnavailable:
            std::fprintf(stderr, "%s : %s : %s%s\n", kProgram, opt.port.c_str(),
                         DiagnosisMessage(link).c_str(),
                         cli::SystemError(link.portError.osCode).c_str());
            status = kPortUnavailable;
            break;
        default:
            std::fprintf(stderr, "%s : %s\n", kProgram, DiagnosisMessage(link).c_str());
            status = kNotAcknowledged;
    }
    if (StopRequest() != 0) status = kBySignal + StopRequest();
    return Finish(status);
}
