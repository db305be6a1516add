#pragma once
// The display panel: the fields the dialog shows and its two commands, with no
// toolkit. A window shell pulls the control texts into the fields, calls a
// command, and pushes the fields back; the CLI fills the fields directly.
#include <array>
#include <string>

#include "link/link_state.h"

namespace totem {

class TotemPanel {
public:
    // The record is named by the caller: the dialog hands over g_linkState,
    // every other caller one of its own.
    explicit TotemPanel(LinkState& link) : link_(link) {}

    // Fields hold Windows-1252 text, as the controls show it.
    std::string m_port;
    std::string m_go = "4,444";
    std::string m_goFroid = "6,666";
    std::string m_gpl = "5,555";
    std::string m_sp95 = "2,222";
    std::string m_sp98 = "1,111";
    std::string m_super = "3,333";
    std::string m_trame;
    std::string m_status = "--";

    // The six price fields, in the order of kProducts.
    std::array<std::string*, kProducts.size()> PriceFields() {
        return {&m_sp98, &m_sp95, &m_super, &m_go, &m_gpl, &m_goFroid};
    }

    // When the dialog opens: empty TRAME, port "com1" at 1200 baud.
    void PanelStart();
    // AFFICHAGE between its pull and its push: compose, resolve the port
    // name, send, set the status.
    void Affichage();
    // Change COM between its pull and its push: the next port of the cycle
    // becomes the one the next AFFICHAGE opens.
    void ChangeCom();

    // "com1" -> "com2" ... "com11" -> "com12"; anything else -> "com1".
    static std::string NextPort(const std::string& current);

    LinkState& Link() { return link_; }

private:
    LinkState& link_;
};

}  // namespace totem
