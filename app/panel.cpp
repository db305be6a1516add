/*
 * Carries out the panel's commands by copying its fields into the link record, which SendTrame
 * works on, and reading the outcome back as a status.
 */
#include "panel.h"

#include <array>

namespace totem {

void TotemPanel::PanelStart() {
    m_trame.clear();
    m_port = "com1";
    link_.baudRate = 1200;
    link_.portName = m_port;
}

void TotemPanel::Affichage() {
    PriceTexts prices;
    const auto fields = PriceFields();
    for (std::size_t p = 0; p < prices.size(); ++p) prices[p] = *fields[p];
    m_trame = ComposePayload(prices);
    link_.payload = m_trame;
    // Reads the link's name, not m_port, which is why PanelStart and ChangeCom copy m_port there.
    link_.port = ResolvePortName(link_.portName);
    SendTrame(link_);
    m_status = link_.sendOk == 1 ? "OK" : "ko";
}

void TotemPanel::ChangeCom() {
    m_port = NextPort(m_port);
    link_.portName = m_port;
}

std::string TotemPanel::NextPort(const std::string& current) {
    static const std::array<const char*, 12> cycle{"com1", "com2",  "com3",  "com4",
                                                   "com5", "com6",  "com7",  "com8",
                                                   "com9", "com10", "com11", "com12"};
    // Stops one short so that i + 1 stays inside the array.
    for (std::size_t i = 0; i + 1 < cycle.size(); ++i) {
        if (current == cycle[i]) return cycle[i + 1];
    }
    return cycle[0];
}

}  // namespace totem
