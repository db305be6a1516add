#pragma once
// The API's answers: JSON bodies with their type, and the one error shape
// {"error":code,"message":…} every refusal uses.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "station/station.h"
#include "http/message.h"

namespace totem::agent {

http::Response JsonAnswer(int status, const nlohmann::json& body);
http::Response ErrorAnswer(int status, std::string code, std::string message,
                           std::optional<std::size_t> product = {});
http::Response RefusalAnswer(const StationRefusal& refusal);

// What the server answers by itself (400, 413, 431, 503), and the router's
// 404 and 405, in the same shape.
http::Response ServerErrorAnswer(int status, std::size_t maxBody);
http::Response NotFoundAnswer();
http::Response MethodNotAllowedAnswer(const std::string& method, const std::string& allow);

}  // namespace totem::agent
