#pragma once
// What a program says of its connection to the broker: whether it holds one,
// since when, and the last reason it has none. One value, read by whoever
// shows it (the station's /healthz, /metrics, service status, page).
#include <string>

#include "platform/time_types.h"

namespace totem::fleet {

struct MqttLink {
    enum class State {
        Connecting,  // no attempt has come to anything yet
        Connected,
        Disconnected,  // `error` says why
    };
    State state = State::Connecting;
    std::string error;          // French; empty unless Disconnected
    platform::Instant since{};  // when `state` began
};

}  // namespace totem::fleet
