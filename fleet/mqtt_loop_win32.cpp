// Windows runs one station per machine, each client on its own thread: no
// shared loop is made there.
#include "fleet/mqtt_loop.h"

namespace totem::fleet {

Result<std::unique_ptr<MqttLoop>> MqttLoop::Create() {
    return Fail(Code::Invalid, "boucle MQTT partagée : Linux seulement");
}

MqttLoop::MqttLoop(int epoll, int wake) : epoll_(epoll), wake_(wake) {}
MqttLoop::~MqttLoop() = default;
void MqttLoop::Start() {}
void MqttLoop::Stop() {}
bool MqttLoop::OnLoopThread() const { return false; }
void MqttLoop::Post(std::function<void()> task) { task(); }
void MqttLoop::Run(const std::function<void()>& task) { task(); }
void MqttLoop::Wake() {}
void MqttLoop::WantsService(MqttClient&) {}
void MqttLoop::Add(MqttClient&) {}
void MqttLoop::Remove(MqttClient&) {}
void MqttLoop::Watch(MqttClient&) {}
void MqttLoop::Loop() {}

}  // namespace totem::fleet
