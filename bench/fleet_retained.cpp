// The fleet benchmark's stations as the broker keeps them: for N stations,
// the three retained messages each (presence, desired, report) published as
// head office over K connections, as fast as the broker takes them. Prints
// the time it took.
//   fleet-retained PORT PASSWORD_FILE N [K]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "fleet/mqtt_client.h"
#include "wire/messages.h"
#include "wire/presence.h"
#include "wire/topics.h"

int main(int argc, char** argv) {
    using namespace totem::fleet;
    using namespace totem::wire;
    if (argc < 4) {
        std::fprintf(stderr, "usage : fleet-retained PORT FICHIER_MOT_DE_PASSE N [K]\n");
        return 2;
    }
    const int n = std::atoi(argv[3]), k = argc > 4 ? std::atoi(argv[4]) : 16;
    MqttSettings s;
    s.url = std::string("mqtt://127.0.0.1:") + argv[1];
    s.username = "siege";
    s.passwordFile = argv[2];
    const auto login = CheckMqttSettings(s);
    if (!login) {
        std::fprintf(stderr, "fleet-retained : %s\n", totem::platform::Said(login.error()).c_str());
        return 2;
    }
    std::vector<std::unique_ptr<MqttClient>> clients;
    for (int i = 0; i < k; ++i) {
        auto c =
            MqttClient::Create(OptionsFrom(s, *login, "fleet-retained-" + std::to_string(i)), {});
        if (!c) return 1;
        (*c)->Start();
        clients.push_back(std::move(*c));
    }
    for (auto& c : clients) {
        while (!c->Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Reported r;
    r.version = "v0";
    r.state = totem::wire::SetState::Applied;
    r.shown = totem::PriceTexts{"1,899"};
    r.shownVersion = "v0";
    r.shownOrigin = totem::wire::Origin::Mqtt;
    r.shownAt = totem::wire::ParseStationTime("2026-12-22T05:00:00.000+01:00");
    const std::string report = ReportedJson(r);
    const std::string desired = DesiredJson({"v0", totem::wire::NameGiven(totem::PriceTexts{"1,899"}), {}, false});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "rt-%05d", i);
        MqttClient& c = *clients[static_cast<std::size_t>(i % k)];
        c.Publish(StatusTopic(name), PresenceCode(Presence::Offline), true);
        c.Publish(DesiredTopic(name, "totem"), desired, true);
        c.Publish(ReportedTopic(name, "totem"), report, true);
    }
    for (auto& c : clients) c->WaitAcknowledged(std::chrono::minutes(30));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d retained messages in %.1f s\n", 3 * n, took);
    for (auto& c : clients) c->Stop();
    return 0;
}
