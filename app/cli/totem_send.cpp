// totem-send: one price message to the display from a shell, through the
// same panel and transmission as the dialog.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cp1252.h"
#include "app/panel.h"
#include "send_options.h"

namespace {

using namespace totem;

constexpr int kAcknowledged = 0;
constexpr int kNotSent = 1;
constexpr int kRefused = 2;

// Used once the options have parsed, so the usage text is not printed with the reason.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "totem-send : %s\n", why.c_str());
    return kRefused;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseSendOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "totem-send : %s\n%s", parsed.error.c_str(), kSendUsage);
        return kRefused;
    }
    const SendOptions& opt = *parsed.options;
    if (opt.help) {
        std::fputs(kSendUsage, stdout);
        return kAcknowledged;
    }

    LinkState link;
    TotemPanel panel(link);
    // Must come before the fields and the port are filled: it sets the baud rate but also puts
    // "com1" back in m_port and link.portName.
    panel.PanelStart();
    std::string* fields[6] = {&panel.m_sp98, &panel.m_sp95, &panel.m_super,
                              &panel.m_go,   &panel.m_gpl,  &panel.m_goFroid};
    for (std::size_t p = 0; p < 6; ++p) {
        // With --test-prices the panel's initial texts stay unless a price was given:
        // "--test-prices --go 1,5" sends 1,111 for SP98 and 1,5 for GO.
        if (!opt.testPrices) fields[p]->clear();
        if (!opt.prices[p]) continue;
        const auto text = Utf8ToCp1252(*opt.prices[p]);
        if (!text) {
            return Refuse(std::string("le prix ") + kProducts[p].label +
                          " contient un caractère hors de Windows-1252");
        }
        *fields[p] = *text;
    }
    // A device path goes to the system as it was typed; only the panel's
    // texts are Windows-1252.
    panel.m_port = opt.port;
    // Affichage resolves the name held by the link, not m_port, so this assignment chooses the
    // port that is opened.
    link.portName = opt.port;

    const std::uint32_t start = MsClock();
    if (opt.trace) {
        // The start time is captured by value, so each traced item carries the milliseconds since
        // just before the send. It goes to stderr, which leaves stdout to the payload and the
        // status.
        link.trace = [start](TraceItem item, const std::uint8_t* bytes, std::size_t count) {
            std::fprintf(stderr, "%s\n",
                         FormatTrace(MsClock() - start, item, bytes, count).c_str());
        };
    }

    panel.Affichage();

    // Returns before anything reaches stdout, so a script reading it gets no payload line for a
    // refused price.
    if (link.result == SendResult::PayloadRefused) return Refuse(DiagnosisMessage(link));
    std::printf("%s\n%s\n", Cp1252ToUtf8(panel.m_trame).c_str(), panel.m_status.c_str());
    // Puts the two result lines out before any diagnosis below, even when stdout is buffered and
    // shares its destination with stderr.
    std::fflush(stdout);
    switch (link.result) {
        case SendResult::Acknowledged: return kAcknowledged;
        case SendResult::PortUnavailable:
            std::fprintf(stderr, "totem-send : %s : %s%s%s\n", opt.port.c_str(),
                         DiagnosisMessage(link).c_str(),
                         link.portError.osMessage.empty() ? "" : " : ",
                         link.portError.osMessage.c_str());
            return kNotSent;
        default:
            std::fprintf(stderr, "totem-send : l'afficheur n'a pas accepté la trame\n");
            return kNotSent;
    }
}
