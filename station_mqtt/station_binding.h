#pragma once
// The agent on the broker: takes each display's retained desired set and
// hands it to the station core (origin mqtt, with its version), and reports
// every change of a display back. The MQTT callbacks only queue; one thread
// of ours decides and publishes, so reports go out in the order things
// happened and always say the latest state.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "declaration/view.h"
#include "fleet/mqtt_client.h"
#include "fleet/mqtt_link.h"
#include "fleet/mqtt_loop.h"
#include "station/station.h"
#include "station_mqtt/station_report.h"

namespace totem::fleet {

class StationBinding {
public:
    // Checks the settings (URL, password file, the station's name); Invalid
    // when they are refused. `declared` gives the declared prices each
    // report carries; empty: none are checked. `label`: the station's name
    // for people, sent with each report (checked by the settings). With
    // `loop`, the connection and the binding's work run on the loop's
    // thread, with many other stations', instead of two threads of its own.
    static Result<std::unique_ptr<StationBinding>> Create(station::Station& station,
                                                          const MqttSettings& settings,
                                                          const std::string& stationName,
                                                          declaration::ViewReader declared = {},
                                                          const std::string& label = {},
                                                          MqttLoop* loop = nullptr);
    ~StationBinding();
    StationBinding(const StationBinding&) = delete;
    StationBinding& operator=(const StationBinding&) = delete;

    void Start();
    // Says "offline" and disconnects; the agent goes on without the broker.
    void Stop();

    // The connection as it is now.
    MqttLink Link() const;
    // Called on the network thread after each change of Link(); set before
    // Start. It must only hand over.
    void OnLinkChange(std::function<void()> changed);
    // Reports every display again (what the station says beyond its
    // displays changed); from any thread.
    void ReportAll();

private:
    StationBinding(station::Station& station, std::string stationName,
                   declaration::ViewReader declared, std::string label);
    void Run();
    // What has come since the last pass: taken, and the reports due sent.
    // False once stopping.
    bool Pass();
    void MarkChanged(const std::string& display);
    void TakeDesired(const std::string& display, const std::string& payload);
    void Report(const std::string& display);
    struct Mailbox;
    struct LinkTrack;
    static MqttClient::Handlers Handlers(const std::shared_ptr<Mailbox>& mail,
                                         const std::shared_ptr<LinkTrack>& link,
                                         const std::string& stationName);

    station::Station& station_;
    const std::string name_;
    const std::string label_;
    const declaration::ViewReader declared_;
    std::unique_ptr<MqttClient> client_;
    std::thread thread_;
    MqttLoop* loop_ = nullptr;
    bool started_ = false;
    bool stopped_ = false;

    // What the callbacks hand over. Shared with the station's listener,
    // which the station keeps for as long as it lives.
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<MqttMessage> inbox;
        std::set<std::string> changed;  // displays whose report is due
        bool connected = false;         // a new connection to announce
        bool stopping = false;
        // On a loop: hands it a pass; `scheduled` until that pass begins.
        std::function<void()> post;
        bool scheduled = false;
        // With the lock held, after something was handed over.
        void Poke();
    };
    std::shared_ptr<Mailbox> mail_ = std::make_shared<Mailbox>();

    // The connection's state, as the client's callbacks leave it.
    struct LinkTrack {
        mutable std::mutex mutex;
        MqttLink link;
        std::function<void()> changed;
    };
    std::shared_ptr<LinkTrack> link_ = std::make_shared<LinkTrack>();

    // The binding thread's own: what each display was last asked, and what
    // was last said of its sign.
    std::map<std::string, DesiredTrack> tracks_;
    std::map<std::string, std::optional<ShownSince>> shown_;
};

}  // namespace totem::fleet
