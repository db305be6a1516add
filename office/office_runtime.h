#pragma once
// Head office's service as one thing: the store, the fleet's state, the
// HTTP server with the page and its API, the webhook and the broker,
// started in that order and stopped in the reverse order. Its main only
// opens it, starts it and asks it to stop.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

#include "fleet/mqtt_client.h"
#include "office/fleet_state.h"
#include "office/intake.h"
#include "office/login_throttle.h"
#include "office/proposal_desk.h"
#include "office/sessions.h"
#include "office/settings.h"
#include "office/users_source.h"
#include "office/web_api.h"
#include "office/webhook.h"
#include "platform/stop_request.h"

namespace totem::http {
class Router;
class Server;
class TaskPool;
}  // namespace totem::http

namespace totem::office {

class OfficeRuntime {
public:
    // Everything that can be checked before anything runs: Refused for the
    // settings or a file they name, Failed for the store or the address.
    static Result<std::unique_ptr<OfficeRuntime>> Open(const OfficeSettings& settings,
                                                       std::string readyFile);
    ~OfficeRuntime();
    OfficeRuntime(const OfficeRuntime&) = delete;
    OfficeRuntime& operator=(const OfficeRuntime&) = delete;

    void Start();
    // From any thread; `why` is logged once.
    void RequestStop(const std::string& why);
    void WaitAndStop();
    int Port() const;

private:
    explicit OfficeRuntime(const OfficeSettings& settings);
    Result<void> Connect(const fleet::BrokerLogin& login);
    void Follow();  // the thread that takes what the broker says
    // True when a set head office did not publish was among them.
    bool TakeFacts(const std::vector<fleet::MqttMessage>& messages);
    void CheckAlerts();
    // Head office's sets the broker does not hold yet: sent, each with its
    // audit row.
    void Reconcile(bool all);
    void Send(const std::string& station, const std::string& display, const std::string& payload);
    void Stop();
    std::string Metrics();

    const OfficeSettings settings_;
    std::string readyFile_;
    std::unique_ptr<Store> store_;
    FleetState fleet_;
    UsersSource users_;
    Sessions sessions_;
    LoginThrottle throttle_;
    std::unique_ptr<ProposalDesk> desk_;
    std::unique_ptr<http::TaskPool> pool_;
    std::unique_ptr<http::TaskPool> loginPool_;
    std::unique_ptr<WebServices> web_;
    std::unique_ptr<http::Router> router_;
    std::unique_ptr<http::Server> server_;
    std::thread serving_;
    std::unique_ptr<WebhookSender> webhook_;

    // What the network threads hand to the follower.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<fleet::MqttMessage> messages;
        int connections = 0;        // of the subscriber, since the start
        int publisherRenewals = 0;  // of any publisher
        bool stop = false;
    };
    Inbox inbox_;
    std::string syncTopic_;
    std::unique_ptr<fleet::MqttClient> subscriber_;
    std::vector<std::unique_ptr<fleet::MqttClient>> publishers_;
    std::thread following_;

    // The follower's own.
    bool synced_ = false;
    std::vector<FleetFact> unstored_;
    bool storeFailing_ = false;
    StationIntake intake_;  // the follower's own

    platform::StopRequest stopRequest_;
    std::mutex mutex_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace totem::office
