#pragma once
// The station's refusals in http/'s error shape, with the product they are
// about.
#include "station/station.h"
#include "http/message.h"

namespace totem::agent {

http::Response RefusalAnswer(const station::StationRefusal& refusal);

}  // namespace totem::agent
