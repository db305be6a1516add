/*
 * Builds the whole CSV text in memory, one line per exchange in the order given, each line ended
 * by CRLF.
 */
#include "journal_csv.h"

#include "border/csv.h"
#include "platform/utc_time.h"

namespace totem::journal {

using border::CsvCell;

std::string ExchangesCsv(const std::vector<ExchangeRecord>& exchanges) {
    std::string out = "at,display,port,payload,result,diagnosis,message,duration_ms,set,source\r\n";
    for (const ExchangeRecord& e : exchanges) {
        // The cells must keep the order of the header's names. An exchange without a set leaves
        // that cell empty, so the columns after it do not shift.
        out += platform::FormatUtc(e.at) + "," + CsvCell(e.display) + "," + CsvCell(e.port) + "," +
               CsvCell(e.payload) + "," + CsvCell(e.result) + "," + CsvCell(e.diagnosis) + "," +
               CsvCell(e.message) + "," + std::to_string(e.durationMs) + "," +
               (e.setId ? std::to_string(*e.setId) : std::string()) + "," + CsvCell(e.source) +
               "\r\n";
    }
    return out;
}

}  // namespace totem::journal
