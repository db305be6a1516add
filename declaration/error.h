#pragma once
// How reading the declared prices fails: the settings refused, the feed not
// downloaded, or downloaded and not a feed. Each code has a stable name for
// the API, the metrics and the journal.
#include <tl/expected.hpp>

#include "platform/error.h"

namespace totem::declaration {

enum class Code {
    Settings,  // the [declaration] section is refused

    // The download.
    BadUrl,      // not an address we fetch from
    Resolve,     // the name does not resolve
    Connect,     // no connection
    Tls,         // the handshake failed, or the certificate is not the server's
    Timeout,     // the whole download took longer than allowed
    HttpStatus,  // an answer other than 200
    TooLarge,    // more bytes than allowed: downloaded, packed or unpacked
    Redirect,    // too many redirections, or one we do not follow
    Protocol,    // not an HTTP answer
    Write,       // the file cannot be written

    // The feed's file.
    Unreadable,     // the file cannot be opened or read
    NotZip,         // not a ZIP file
    BadZip,         // not one plain file inside, encrypted, damaged
    ZipBomb,        // unpacks far larger than it is packed
    WrongEncoding,  // the XML is not in ISO-8859-1 (or UTF-8), or its bytes are not
    XmlBomb,        // a DTD: entity declarations are refused outright
    BadXml,         // not well-formed
    NoStation,      // the station asked for is not in the feed
    BadPrice,       // our station's price is not a number
    BadDate,        // our station's date is not a date
};

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

// "timeout", "zip_bomb"...: stable, for the API, the metrics and the journal.
const char* CodeName(Code code);

}  // namespace totem::declaration
