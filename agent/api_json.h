#pragma once
// The API's JSON: the station's records out, a submitted price set in. The
// body is checked key by key here; what passes is a typed request.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station.h"

namespace totem::agent {

nlohmann::json PricesJson(const PriceTexts& prices);
nlohmann::json SetJson(const PriceSet& set);
nlohmann::json ExchangeJson(const ExchangeRecord& exchange);
nlohmann::json DisplayJson(const DisplayView& view);

struct ApiError {
    int status = 400;
    std::string code;
    std::string message;  // French
};

// `{"prices":{…},"at":"…","force":false,"origin":"web"}` for `display`; the
// request, or why the body is refused (always 400: malformed, unknown key,
// wrong type, bad time).
std::optional<SubmitRequest> ParseSubmitBody(const std::string& body, const std::string& display,
                                             ApiError* error);

// {"error":code,"message":…} (and "product" when one is named).
nlohmann::json ErrorJson(const ApiError& error, std::optional<std::size_t> product = {});

}  // namespace totem::agent
