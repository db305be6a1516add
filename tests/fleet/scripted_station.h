/*
 * Plays a station over a single MQTT client on the test's broker. The connected handler subscribes
 * to the desired sets and publishes the first status and report; the message handler then gives
 * each set it can parse a thread in answers_, and that thread walks steps_ and publishes one
 * report per step. mutex_ guards stopping_ and the growth of answers_. The destructor raises
 * stopping_, joins the answering threads and only then drops the client, because those threads
 * publish through it.
 */
#pragma once
// A station played by the test, for totem-fleet's tests: it reports its
// display as an agent does, then answers each desired set as scripted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "fleet/station_time.h"
#include "platform/utc_time.h"
#include "wire/messages.h"
#include "wire/topics.h"

namespace totem::testing {

// One answer of a scripted station: after `after`, report `state`.
struct Step {
    std::chrono::milliseconds after;
    std::string state;
    std::string message;
};

// Reports its display as an agent does when it connects, then answers every
// desired set with `steps` (none: only says it is online).
class ScriptedStation {
public:
    ScriptedStation(Broker& broker, const std::string& name, std::vector<Step> steps)
        : name_(name), steps_(std::move(steps)) {
        const fleet::MqttSettings s = broker.Settings(name);
        const auto login = fleet::CheckMqttSettings(s);
        EXPECT_TRUE(login) << platform::Said(login.error());
        fleet::MqttClient::Handlers h;
        h.connected = [this](fleet::MqttClient& c) {
            c.Subscribe(wire::StationDesiredFilter(name_));
            c.Publish(wire::StatusTopic(name_), "online", true);
            wire::Reported none;
            none.state = wire::SetState::None;
            c.Publish(wire::ReportedTopic(name_, "totem"), wire::ReportedJson(none), true);
        };
        // A payload that does not parse is still counted in desiredSeen_, but gets no answer.
        // Answering on a separate thread lets this callback return without sitting through the
        // delays of the steps.
        h.message = [this](const fleet::MqttMessage& m) {
            const auto set = wire::ParseDesired(m.payload);
            ++desiredSeen_;
            if (!set) return;
            std::lock_guard lock(mutex_);
            answers_.emplace_back([this, set = *set] { Answer(set); });
        };
        // The broker publishes this by itself if the connection drops without a clean disconnect;
        // GoOffline sends the same text for a clean one.
        auto will = fleet::MqttMessage{wire::StatusTopic(name_), "offline", true};
        auto options = fleet::OptionsFrom(s, login.value_or(fleet::BrokerLogin{}), name);
        options.will = will;
        auto client = fleet::MqttClient::Create(options, std::move(h));
        EXPECT_TRUE(client) << platform::Said(client.error());
        if (!client) return;
        client_ = std::move(*client);
        client_->Start();
        EXPECT_TRUE(WaitUntil([this] { return client_->Connected(); }));
    }
    ~ScriptedStation() {
        {
            // stopping_ changes under the mutex so that a thread about to sleep in Answer cannot
            // miss the wake-up. The lock is released before the joins, since wait_for must take it
            // again to return.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        for (auto& t : answers_) t.join();
        client_.reset();
    }
    // A clean stop: says offline, as an agent does.
    void GoOffline() {
        client_->Stop(fleet::MqttMessage{wire::StatusTopic(name_), "offline", true});
    }
    int DesiredSeen() const { return desiredSeen_; }

private:
    void Answer(const wire::DesiredSet& set) {
        for (const auto& step : steps_) {
            std::unique_lock lock(mutex_);
            // True means the station is stopping, false that the step is due. Delays add up: steps
            // of 100 ms and 200 ms report at about 100 ms and 300 ms.
            if (wake_.wait_for(lock, step.after, [this] { return stopping_; })) return;
            lock.unlock();
            wire::Reported r;
            r.version = set.version;
            r.state = wire::SetStateOrUnknown(step.state);
            r.message = step.message;
            // Only an applied step describes the sign; other states leave the shown fields unset.
            if (step.state == "applied") {
                r.shown = wire::FillPrices(set.prices, std::nullopt);
                r.shownVersion = set.version;
                r.shownOrigin = wire::Origin::Mqtt;
                r.shownAt = fleet::LocalStationTime(platform::SystemNow());
            }
            if (step.state == "failed")
                r.retryAt = wire::StationTime{platform::SystemNow() + std::chrono::seconds(2), 60};
            client_->Publish(wire::ReportedTopic(name_, "totem"), wire::ReportedJson(r), true);
        }
    }

    std::string name_;
    std::vector<Step> steps_;
    std::atomic<int> desiredSeen_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::thread> answers_;
    std::unique_ptr<fleet::MqttClient> client_;
};

}  // namespace totem::testing
