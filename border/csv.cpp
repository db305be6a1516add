/*
 * Turns a text into one CSV cell.
 */
#include "border/csv.h"

namespace totem::border {

std::string CsvCell(std::string_view text) {
    std::string cell;
    // Done before the quoting test, so the apostrophe lands inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace totem::border
