#pragma once
// The JSON answers both services give: bodies with their type, and the one
// error shape {"error":code,"message":…} every refusal uses.
#include <nlohmann/json.hpp>
#include <string>

#include "http/message.h"

namespace totem::http {

Response JsonAnswer(int status, const nlohmann::json& body);
// {"error":code,"message":…}; a service may add its own keys.
nlohmann::json ErrorJson(const std::string& code, const std::string& message);
Response ErrorAnswer(int status, std::string code, std::string message);

// What the server answers by itself (400, 413, 431, 503), and the router's
// 404 and 405, in the same shape.
Response ServerErrorAnswer(int status, std::size_t maxBody);
Response NotFoundAnswer();
Response MethodNotAllowedAnswer(const std::string& method, const std::string& allow);

}  // namespace totem::http
