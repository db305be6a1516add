// Writes the states' table as the JavaScript module the pages import, so
// that the station's page, head office's page and the C++ side read the same
// words. Run at build time with the file to write; its output is embedded,
// never committed.
#include <fstream>
#include <sstream>
#include <string>

#include "wire/origin.h"
#include "wire/presence.h"
#include "wire/set_state.h"
#include "wire/sign_state.h"

namespace {

std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    using namespace totem::wire;
    std::string out = "// Generated from wire/ at build time; do not edit.\n";
    out += "// A set's state: its words in a list, and on the station's page.\n";
    out += "export const SET_STATES = {\n";
    for (const SetStateEntry& e : kSetStateTable)
        out += "  " + std::string(e.name) + ": { words: " + Quoted(e.words) +
               ", page: " + Quoted(e.page) + " },\n";
    out += "};\n\n// A sign's state at head office, most urgent first.\n";
    out += "export const SIGN_STATES = [\n";
    for (const SignStateEntry& e : kSignStateTable)
        out += "  [" + Quoted(e.code) + ", " + Quoted(e.words) + "],\n";
    out += "];\n\n// Where a set came from.\nexport const ORIGINS = {\n";
    for (const OriginEntry& e : kOriginTable)
        out += "  " + std::string(e.name) + ": " + Quoted(e.words) + ",\n";
    out += "};\n\n// A station's presence, by its status payload.\nexport const PRESENCES = {\n";
    for (const PresenceEntry& e : kPresenceTable)
        out += "  " + std::string(e.code) + ": " + Quoted(e.words) + ",\n";
    out += "};\n";
    // Rewritten only on change, so that an unchanged table embeds nothing again.
    {
        std::ifstream before(argv[1], std::ios::binary);
        std::stringstream text;
        text << before.rdbuf();
        if (before && text.str() == out) return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out;
    return file.flush() ? 0 : 1;
}
