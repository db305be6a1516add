#pragma once
// Exchanges as CSV (RFC 4180), one line each, with a header line; the trace
// is left to the JSON form.
#include <string>
#include <vector>

#include "journal.h"

namespace totem::journal {

std::string ExchangesCsv(const std::vector<ExchangeRecord>& exchanges);

}  // namespace totem::journal
