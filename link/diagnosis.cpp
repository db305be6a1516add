/*
 * Turns the outcome of a transmission into text, in two forms: a French sentence built from the
 * link state, and a fixed lower-case code that depends on the diagnosis alone. Both switches name
 * the same outcomes, so a new one needs a case in each; without it, both fall through to the
 * answer for a port that failed to open.
 */
#include <cstdio>

#include "link_state.h"

namespace totem {

namespace {

// Two digits at least, zero-padded: 6 gives "0x06" and 21 gives "0x15". The four characters and
// the final null fit in text.
std::string Hex(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

}  // namespace

// Reads otherByte only for the two diagnoses about an unexpected byte, and payload only for the
// one about length, so those fields must still hold the values of the failed exchange when this is
// called.
std::string DiagnosisMessage(const LinkState& link) {
    switch (link.diagnosis) {
        case Diagnosis::Acknowledged: return "l'afficheur a accepté les prix";
        case Diagnosis::NoAnswerToEnq:
            return "l'afficheur ne répond pas : vérifiez le câble et l'alimentation";
        case Diagnosis::NakToEnq: return "l'afficheur n'est pas prêt : il a répondu NAK à ENQ";
        case Diagnosis::OtherByteToEnq:
            return "l'afficheur a répondu " + Hex(link.otherByte) +
                   " au lieu de ACK : vérifiez la vitesse et les réglages de la ligne";
        case Diagnosis::NoAnswerToBlock: return "l'afficheur n'a pas répondu au bloc des prix";
        case Diagnosis::BlockRefusedTwice: return "l'afficheur a refusé le bloc deux fois";
        case Diagnosis::OtherByteToBlock:
            return "l'afficheur a répondu " + Hex(link.otherByte) + " au bloc au lieu de ACK";
        case Diagnosis::PayloadTooLong:
            // Counts bytes, not characters: a letter that UTF-8 encodes in two bytes counts twice.
            return "la trame fait " + std::to_string(link.payload.size()) +
                   " octets, l'afficheur en reçoit " + std::to_string(kMaxPayload) + " au plus";
        case Diagnosis::PayloadNotPrintable:
            return "la trame contient un caractère que la ligne 7 bits ne transmet pas "
                   "(seuls les caractères ASCII imprimables passent)";
        case Diagnosis::PortNotFound: return "port introuvable";
        case Diagnosis::PortInUse: return "port occupé par un autre programme";
        case Diagnosis::PortAccessDenied: return "accès au port refusé";
        case Diagnosis::PortNotSerial: return "ce n'est pas un port série";
        case Diagnosis::PortSettings: return "le port refuse les réglages de la ligne";
        case Diagnosis::PortIsConsole:
            return "ce port est la console du système : les prix n'y sont jamais envoyés";
        case Diagnosis::PortsFolderUnreadable: return "dossier des ports illisible";
        // Leaves the switch for the general sentence below, which also answers a value outside the
        // enumeration.
        case Diagnosis::PortOther: break;
    }
    return "le port ne peut pas être ouvert";
}

// Returns string literals, so the pointer stays valid for the whole program, is never null, and
// the caller must not free it.
const char* DiagnosisCode(Diagnosis diagnosis) {
    switch (diagnosis) {
        case Diagnosis::Acknowledged: return "acknowledged";
        case Diagnosis::NoAnswerToEnq: return "no_answer_to_enq";
        case Diagnosis::NakToEnq: return "nak_to_enq";
        case Diagnosis::OtherByteToEnq: return "other_byte_to_enq";
        case Diagnosis::NoAnswerToBlock: return "no_answer_to_block";
        case Diagnosis::BlockRefusedTwice: return "block_refused_twice";
        case Diagnosis::OtherByteToBlock: return "other_byte_to_block";
        case Diagnosis::PayloadTooLong: return "payload_too_long";
        case Diagnosis::PayloadNotPrintable: return "payload_not_printable";
        case Diagnosis::PortNotFound: return "port_not_found";
        case Diagnosis::PortInUse: return "port_in_use";
        case Diagnosis::PortAccessDenied: return "port_access_denied";
        case Diagnosis::PortNotSerial: return "port_not_serial";
        case Diagnosis::PortSettings: return "port_settings";
        case Diagnosis::PortIsConsole: return "port_is_console";
        case Diagnosis::PortsFolderUnreadable: return "ports_folder_unreadable";
        case Diagnosis::PortOther: break;
    }
    return "port_other";
}

}  // namespace totem
