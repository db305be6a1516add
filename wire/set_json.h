#pragma once
// A price set's fields as JSON, read and written the same way for every way
// in and out: the API's body, head office's desired set, the views and the
// reports. Each field is checked here once; the codes are the API's.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "link/price_block.h"
#include "platform/utc_time.h"
#include "wire/error.h"
#include "wire/named_prices.h"

namespace totem::wire {

using platform::Instant;

// The JSON object in `text`, `what` naming it in the refusals ("le corps de
// la requête"): malformed_json, bad_type when it is no object, and
// duplicate_key for a key given twice at any depth, since "last one wins"
// would let two readers of the same text see two sets.
Result<nlohmann::json> ParseJsonObject(std::string_view text, std::string_view what);

// "prices": {"sp98":"1,899",…}, any subset of the six products, each a
// text. In a set: a product left out keeps its price, "" blanks it.
Result<NamedPrices> ReadNamedPrices(const nlohmann::json& value);
// The same for what a sign shows: a product left out is empty.
Result<PriceTexts> ReadPrices(const nlohmann::json& value);
// "at": RFC 3339 with its offset, or null.
Result<std::optional<Instant>> ReadAt(const nlohmann::json& value);
// "force": true or false.
Result<bool> ReadForce(const nlohmann::json& value);
// What a document without "prices" is refused with.
Error NoPrices();

// A field's value into `out`, or its refusal: a document's keys are read in
// a loop that stops at the first refusal.
template <typename T, typename Out>
std::optional<Error> Into(Result<T> field, Out& out) {
    if (!field) return field.error();
    out = std::move(*field);
    return std::nullopt;
}

// The six products by key.
nlohmann::json PricesJson(const PriceTexts& prices);
// The products a set names, "" included.
nlohmann::json PricesJson(const NamedPrices& prices);

}  // namespace totem::wire
