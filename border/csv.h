#pragma once
// CSV as RFC 4180 writes it and spreadsheets read it.
#include <string>
#include <string_view>

namespace totem::border {

// One cell: quoted when it holds a comma, a quote or a line end. A
// spreadsheet takes a cell that starts with = + - @ (or a tab or a carriage
// return) for a formula: a forced price or a reason typed by someone must
// stay text, so such a cell gets a leading apostrophe.
std::string CsvCell(std::string_view text);

}  // namespace totem::border
