/*
 * Maps each port error kind to a fixed French phrase, a string literal the caller must not free.
 */
#include "comm_port.h"

namespace totem {

const char* PortErrorText(PortError kind) {
    switch (kind) {
        case PortError::None: return "pas d'erreur";
        case PortError::NotFound: return "port introuvable";
        case PortError::InUse: return "port occupé par un autre programme";
        case PortError::AccessDenied: return "accès au port refusé";
        case PortError::NotSerial: return "ce n'est pas un port série";
        case PortError::Settings: return "le port refuse les réglages de la ligne";
        case PortError::Other: return "le port ne peut pas être ouvert";
    }
    // A kind without its own case gets the general phrase, so callers never receive a null
    // pointer.
    return "le port ne peut pas être ouvert";
}

}  // namespace totem
