#pragma once
// The Prometheus text format of the displays' state.
#include <string>
#include <vector>

#include "worker.h"

namespace totem::agent {

std::string RenderMetrics(const std::vector<DisplayView>& displays);

}  // namespace totem::agent
