/*
 * Maps each failure code to the fixed text that outside readers see, so renaming an enumerator
 * need not change what they receive.
 */
#include "error.h"

namespace totem::declaration {

const char* CodeName(Code code) {
    // There is no default case, so compilers that warn about unhandled enumerators can point out a
    // code added without a name. The final "?" answers for a value that matches no enumerator.
    switch (code) {
        case Code::Settings: return "settings";
        case Code::BadUrl: return "bad_url";
        case Code::Resolve: return "resolve";
        case Code::Connect: return "connect";
        case Code::Tls: return "tls";
        case Code::Timeout: return "timeout";
        case Code::HttpStatus: return "http_status";
        case Code::TooLarge: return "too_large";
        case Code::Redirect: return "redirect";
        case Code::Protocol: return "protocol";
        case Code::Write: return "write";
        case Code::Unreadable: return "unreadable";
        case Code::NotZip: return "not_zip";
        case Code::BadZip: return "bad_zip";
        case Code::ZipBomb: return "zip_bomb";
        case Code::WrongEncoding: return "wrong_encoding";
        case Code::XmlBomb: return "xml_bomb";
        case Code::BadXml: return "bad_xml";
        case Code::NoStation: return "no_station";
        case Code::BadPrice: return "bad_price";
        case Code::BadDate: return "bad_date";
    }
    return "?";
}

}  // namespace totem::declaration
