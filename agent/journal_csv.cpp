/*
 * Turns exchanges into CSV text, a header then one row each, ended by CRLF, with free text passed
 * through Field.
 */
#include "journal_csv.h"

#include "utc_time.h"

namespace totem::agent {

namespace {

// Quotes only a value holding a comma, a quote or a line break, and doubles its quotes: 3" pipe
// becomes "3"" pipe".
std::string Field(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (const char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string ExchangesCsv(const std::vector<ExchangeRecord>& exchanges) {
    std::string out = "at,display,port,payload,result,diagnosis,message,duration_ms,set,source\r\n";
    for (const ExchangeRecord& e : exchanges) {
        // The order must match the header; without a set the column stays empty.
        out += FormatUtc(e.at) + "," + Field(e.display) + "," + Field(e.port) + "," +
               Field(e.payload) + "," + Field(e.result) + "," + Field(e.diagnosis) + "," +
               Field(e.message) + "," + std::to_string(e.durationMs) + "," +
               (e.setId ? std::to_string(*e.setId) : std::string()) + "," + Field(e.source) +
               "\r\n";
    }
    return out;
}

}  // namespace totem::agent
