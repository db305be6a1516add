#pragma once
// Why a service's runtime does not start, as both services' mains tell it:
// the kind gives the exit code.
#include <string>

namespace totem::http {

struct RuntimeError {
    enum Kind {
        Refused,      // the settings or a file they name: exit 2
        Unavailable,  // what the service keeps (journal, store), the address: exit 1
    };
    Kind kind = Refused;
    std::string message;  // French
};

}  // namespace totem::http
