/*
 * Turns the verdict of border::CheckOwnPage into an empty success or a ForeignPage error whose
 * French message quotes the refused host or origin.
 */
#include "agent/web/browser_guard.h"

#include "border/own_page.h"

namespace totem::web {

agent::Result<void> CheckOwnPage(std::string_view host, std::string_view origin) {
    using agent::Code;
    switch (border::CheckOwnPage(host, origin, "http")) {
        case border::ForeignPage::None: return {};
        case border::ForeignPage::Host:
            return agent::Fail(Code::ForeignPage,
                               "adresse « " + std::string(host) +
                                   " » refusée : sans jeton, l'agent ne répond qu'à son adresse "
                                   "locale");
        // Leaves the switch for the refusal below, so only None lets a request through.
        case border::ForeignPage::Origin: break;
    }
    return agent::Fail(Code::ForeignPage,
                       "requête envoyée par une autre page (" + std::string(origin) + ") refusée");
}

}  // namespace totem::web
