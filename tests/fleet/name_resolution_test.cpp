// A broker's name resolves as on the user's machine: each address of the
// name is tried, IPv6 and IPv4, so that "localhost" reaches a broker that
// listens on 127.0.0.1 only whatever the hosts file puts first. Each case
// runs with a hosts file of its own, mounted over /etc/hosts in a private
// mount namespace.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "broker.h"
#include "tests/hosts_files.h"
#include "tests/silent_listener.h"

namespace totem::testing {
namespace {

fleet::MqttSettings At(fleet::MqttSettings s, const std::string& url) {
    s.url = url;
    return s;
}

std::string ConnectsAt(const fleet::MqttSettings& s, const std::string& user) {
    RecordingClient c(s, "resolution-" + user, {});
    if (c.WaitConnected()) return {};
    const auto failures = c.Failures();
    return s.url + " : pas de connexion (" +
           (failures.empty() ? std::string("aucun échec dit") : platform::Said(failures.back())) +
           ")\n";
}

TEST(NameResolution, LocalhostReachesABrokerOnlyOn127001WhateverTheHostsFilePutsFirst) {
    Broker broker({"st-a"}, {}, "DNS:localhost");
    const int nobody = FreeLoopbackPort();
    for (const auto& c : kHostsFiles) {
        SCOPED_TRACE(c.name);
        InHosts(broker.Dir(), c.text, [&] {
            std::string failures;
            // Plain, and over TLS with the certificate checked against the
            // name given, not the address dialled.
            failures += ConnectsAt(At(broker.Settings(kHeadOffice),
                                      "mqtt://localhost:" + std::to_string(broker.Port())),
                                   kHeadOffice);
            failures += ConnectsAt(At(broker.Settings("st-a"),
                                      "mqtts://localhost:" + std::to_string(broker.StationPort())),
                                   "st-a");
            // Nothing at either address: both are named.
            RecordingClient none(At(broker.Settings(kHeadOffice),
                                    "mqtt://localhost:" + std::to_string(nobody)),
                                 "resolution-none", {});
            const bool said = WaitUntil([&] {
                for (const auto& f : none.Failures()) {
                    if (f.code == fleet::Code::Unreachable &&
                        f.words.find("le courtier localhost refuse la connexion : rien n'écoute "
                                     "sur ce port (adresses essayées : ::1, 127.0.0.1)") !=
                            std::string::npos)
                        return true;
                }
                return false;
            });
            if (!said) {
                failures += "aucune adresse : ";
                for (const auto& f : none.Failures()) failures += platform::Said(f) + " / ";
                failures += "\n";
            }
            return failures;
        });
    }
}

TEST(NameResolution, AnAddressThatNeverAnswersGivesWayToTheNext) {
    Broker broker({});
    SilentListener silent(SilentListener::Address::V6, broker.Port(), true);
    ASSERT_TRUE(silent.Ok()) << "[::1]:" << broker.Port();
    InHosts(broker.Dir(), kDebianHosts, [&] {
        return ConnectsAt(At(broker.Settings(kHeadOffice),
                             "mqtt://localhost:" + std::to_string(broker.Port())),
                          kHeadOffice);
    });
}

// totem-fleet's way to head office's service goes through http/'s client,
// which tries each address in turn with its connect wait: a silent ::1
// gives way to the service on 127.0.0.1.
TEST(NameResolution, TotemFleetReachesHeadOfficesServiceAtLocalhost) {
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteFile(d + "/password", "pw\n", 0600);
    for (const auto& c : kHostsFiles) {
        SCOPED_TRACE(c.name);
        InHosts(d, c.text, [&]() -> std::string {
            httplib::Server office;
            std::atomic<int> asked{0};
            office.Get("/api/v1/session", [&](const httplib::Request&, httplib::Response& r) {
                ++asked;
                r.status = 503;
                r.set_content(R"({"error":"fermé pour le test"})", "application/json");
            });
            const int port = office.bind_to_any_port("127.0.0.1");
            std::thread serving([&] { office.listen_after_bind(); });
            WaitUntil([&] { return office.is_running(); });
            SilentListener silent(SilentListener::Address::V6, port, true);
            WriteFile(d + "/fleet.toml",
                      "[office]\nurl = \"http://localhost:" + std::to_string(port) +
                          "\"\nuser = \"ana\"\npassword_file = \"" + d + "/password\"\n",
                      0600);
            std::string out, err;
            RunProgram({TOTEM_FLEET, "--config", d + "/fleet.toml", "proposals"}, &out, &err);
            office.stop();
            serving.join();
            if (!silent.Ok()) return std::string("[::1] muet impossible");
            return asked > 0 ? std::string()
                             : "le service du siège n'a rien reçu par localhost : " + err;
        });
    }
}

}  // namespace
}  // namespace totem::testing
