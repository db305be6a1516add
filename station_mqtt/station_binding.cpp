#include "station_mqtt/station_binding.h"

#include <utility>

#include "border/names.h"
#include "fleet/station_time.h"
#include "platform/log.h"
#include "platform/utc_time.h"
#include "wire/presence.h"
#include "wire/topics.h"

namespace totem::fleet {

MqttClient::Handlers StationBinding::Handlers(const std::shared_ptr<Mailbox>& mail,
                                              const std::shared_ptr<LinkTrack>& link,
                                              const std::string& stationName) {
    MqttClient::Handlers h;
    // What was last said of refusals, so that one the broker repeats is one
    // line in the log, not one a minute.
    struct Said {
        std::mutex mutex;
        std::set<std::string> denied;
    };
    auto said = std::make_shared<Said>();
    h.connected = [mail, link, stationName](MqttClient& c) {
        c.Subscribe(wire::StationDesiredFilter(stationName));
        c.Publish(wire::StatusTopic(stationName), wire::PresenceCode(wire::Presence::Online), true);
        bool changed = false;
        {
            std::lock_guard lock(link->mutex);
            if (link->link.state != MqttLink::State::Connected) {
                link->link = {MqttLink::State::Connected, "", platform::SystemNow()};
                changed = true;
            }
        }
        if (changed) {
            platform::LogInfo("mqtt : connecté au courtier " + c.Options().address.host);
            if (link->changed) link->changed();
        }
        std::lock_guard lock(mail->mutex);
        mail->connected = true;
        mail->Poke();
    };
    h.message = [mail](const MqttMessage& m) {
        std::lock_guard lock(mail->mutex);
        mail->inbox.push_back(m);
        mail->Poke();
    };
    h.failed = [link](const MqttFailure& f) {
        bool went = false, changed = false;
        {
            std::lock_guard lock(link->mutex);
            MqttLink& l = link->link;
            if (l.state != MqttLink::State::Disconnected) {
                l = {MqttLink::State::Disconnected, platform::Said(f), platform::SystemNow()};
                went = changed = true;
            } else if (l.error != platform::Said(f)) {
                l.error = platform::Said(f);  // still down since it went: `since` stays
                changed = true;
            }
        }
        if (changed && link->changed) link->changed();
        // One line when the link goes, not one per attempt after; again only
        // for a refusal, which someone has to act on.
        if (!went && (f.repeated || !WaitsLongest(f.code))) return;
        const std::string line = "mqtt : " + platform::Said(f) + " ; nouvel essai dans " +
                                 std::to_string(f.retryIn.count()) + " s";
        if (WaitsLongest(f.code))
            platform::LogError(line);
        else
            platform::LogWarning(line);
    };
    h.denied = [said, stationName](const std::string& topic, const std::string& reason) {
        std::lock_guard lock(said->mutex);
        if (said->denied.insert(topic).second)
            platform::LogError("mqtt : " + reason +
                               " (le nom d'utilisateur doit être celui de la "
                               "station, « " +
                               stationName + " »)");
    };
    return h;
}

StationBinding::StationBinding(station::Station& station, std::string stationName,
                               declaration::ViewReader declared, std::string label)
    : station_(station),
      name_(std::move(stationName)),
      label_(std::move(label)),
      declared_(std::move(declared)) {}

Result<std::unique_ptr<StationBinding>> StationBinding::Create(
    station::Station& station, const MqttSettings& settings, const std::string& stationName,
    declaration::ViewReader declared, const std::string& label, MqttLoop* loop) {
    if (!border::IsValidName(stationName)) {
        return Fail(Code::Invalid, "nom de station invalide : « " + stationName +
                                       " » (1 à 64 lettres, chiffres, - _ .)");
    }
    const auto login = CheckMqttSettings(settings);
    if (!login) return tl::unexpected(login.error());

    std::unique_ptr<StationBinding> b(
        new StationBinding(station, stationName, std::move(declared), label));
    auto options = OptionsFrom(settings, *login, "totem-agent-" + stationName);
    // A station that vanishes without a word is reported offline by the
    // broker itself, and that stays until it says otherwise.
    options.will = MqttMessage{wire::StatusTopic(stationName),
                               wire::PresenceCode(wire::Presence::Offline), true};

    std::shared_ptr<Mailbox> mail = b->mail_;
    MqttClient::Handlers h = Handlers(mail, b->link_, stationName);
    auto client = MqttClient::Create(std::move(options), std::move(h), loop);
    if (!client) return tl::unexpected(client.error());
    b->client_ = std::move(*client);
    b->loop_ = loop;
    station.AddListener([mail](const station::Change& c) {
        std::lock_guard lock(mail->mutex);
        mail->changed.insert(c.display);
        mail->Poke();
    });
    return b;
}

StationBinding::~StationBinding() { Stop(); }

MqttLink StationBinding::Link() const {
    std::lock_guard lock(link_->mutex);
    return link_->link;
}

void StationBinding::OnLinkChange(std::function<void()> changed) {
    link_->changed = std::move(changed);
}

void StationBinding::Mailbox::Poke() {
    wake.notify_all();
    if (post && !scheduled && !stopping) {
        scheduled = true;
        post();
    }
}

void StationBinding::Start() {
    if (started_) return;
    started_ = true;
    {
        std::lock_guard lock(link_->mutex);
        link_->link.since = platform::SystemNow();
    }
    if (loop_ != nullptr) {
        // Each pass on the loop's thread, handed to it when there is work.
        std::lock_guard lock(mail_->mutex);
        mail_->post = [this] {
            loop_->Post([this] {
                {
                    std::lock_guard l(mail_->mutex);
                    mail_->scheduled = false;
                }
                Pass();
            });
        };
        mail_->Poke();
    } else {
        thread_ = std::thread([this] { Run(); });
    }
    client_->Start();
}

void StationBinding::Stop() {
    if (!started_ || stopped_) return;
    stopped_ = true;
    {
        std::lock_guard lock(mail_->mutex);
        mail_->stopping = true;
        mail_->wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // A pass already handed to the loop finds it stopping.
    if (loop_ != nullptr) loop_->Run([] {});
    client_->Stop(
        MqttMessage{wire::StatusTopic(name_), wire::PresenceCode(wire::Presence::Offline), true});
}

void StationBinding::Run() {
    for (;;) {
        {
            Mailbox& mail = *mail_;
            std::unique_lock lock(mail.mutex);
            mail.wake.wait(lock, [&] {
                return mail.stopping || !mail.inbox.empty() || !mail.changed.empty() ||
                       mail.connected;
            });
        }
        if (!Pass()) return;
    }
}

bool StationBinding::Pass() {
    Mailbox& mail = *mail_;
    std::unique_lock lock(mail.mutex);
    if (mail.stopping) return false;
    std::deque<MqttMessage> inbox;
    inbox.swap(mail.inbox);
    const bool connected = std::exchange(mail.connected, false);
    lock.unlock();
    // Whatever changed while we were away: every display's state again.
    if (connected) {
        for (const auto& d : station_.Displays()) MarkChanged(d.id);
    }
    for (const auto& m : inbox) {
        const auto topic = wire::ParseTopic(m.topic);
        if (topic && topic->kind == wire::TopicKind::Desired && topic->station == name_)
            TakeDesired(topic->display, m.payload);
    }
    lock.lock();
    std::set<std::string> changed;
    changed.swap(mail.changed);
    lock.unlock();
    for (const auto& display : changed) Report(display);
    return true;
}

void StationBinding::ReportAll() {
    const auto displays = station_.Displays();
    std::lock_guard lock(mail_->mutex);
    for (const auto& d : displays) mail_->changed.insert(d.id);
    mail_->wake.notify_all();
}

void StationBinding::MarkChanged(const std::string& display) {
    std::lock_guard lock(mail_->mutex);
    mail_->changed.insert(display);
}

void StationBinding::TakeDesired(const std::string& display, const std::string& payload) {
    DesiredTrack& track = tracks_[display];
    MarkChanged(display);
    if (payload.empty()) {  // head office withdrew its set
        track = DesiredTrack{};
        return;
    }
    const auto parsed = wire::ParseDesired(payload);
    if (!parsed) {
        track = DesiredTrack{VersionOfRefused(payload), std::nullopt, parsed.error()};
        platform::LogWarning("mqtt : " + display +
                             " : consigne refusée : " + platform::Said(parsed.error()));
        return;
    }
    const wire::DesiredSet& desired = *parsed;
    // The same version again (a reconnection, a restart, a second push of
    // the same message) is answered, never sent a second time: the station
    // knows the versions it took, and replaces head office's older sets
    // still waiting by its newer one.
    if (desired.version == track.version && !track.rejected) return;
    station::SubmitRequest request{display,       desired.prices,     desired.at,
                                   desired.force, wire::Origin::Mqtt, desired.version};
    const auto result = station_.SubmitVersioned(request);
    if (!result) {
        track = DesiredTrack{desired.version, std::nullopt,
                             wire::Error{wire::Code::Refused, result.error().message, {}}};
        platform::LogWarning("mqtt : " + display + " : consigne " + desired.version +
                             " refusée : " + result.error().message);
        return;
    }
    track = DesiredTrack{desired.version, result->set.id, std::nullopt};
}

void StationBinding::Report(const std::string& display) {
    const auto it = tracks_.find(display);
    const DesiredTrack track = it != tracks_.end() ? it->second : DesiredTrack{};
    // The set first, the display after: the worker records "applied" and
    // what the display shows in one step, so a set read as applied is always
    // in the view read after it, never reported applied with nothing shown.
    std::optional<journal::PriceSet> set;
    if (track.setId) {
        set = station_.FindSet(*track.setId);
    }
    const auto view = station_.Display(display);
    wire::Reported r;
    if (view) {
        auto& shown = shown_[display];
        shown = CarryShown(shown, *view);
        r = ReportFor(*view, track, set, shown, LocalStationTime);
    } else {
        // Head office named a display this station does not have.
        r.version = track.version;
        r.state = wire::SetState::Rejected;
        r.message = "afficheur inconnu de la station : « " + display + " »";
    }
    // Each report carries the journal's head: head office's copy of it is
    // what a station cannot take back.
    const journal::ChainHeadInfo head = station_.JournalHead();
    const station::ChainState& chain = station_.JournalChain();
    r.journal = wire::JournalReported{head.hash, head.place, chain.publicKey, chain.intact};
    if (const auto declared = declared_ ? declared_() : std::nullopt) {
        std::vector<wire::DeclarationReported> products;
        for (const auto& d : declared->displays) {
            if (d.display != display) continue;
            for (const auto& p : d.products) {
                products.push_back({p.product ? kProducts[*p.product].key : "",
                                    p.fuel ? declaration::FuelName(*p.fuel) : "",
                                    declaration::StateCode(p.state), p.shown,
                                    p.declared ? declaration::FormatMilli(*p.declared) : ""});
            }
        }
        r.declaration = std::move(products);
        if (declared->checkedAt) r.declarationCheckedAt = LocalStationTime(*declared->checkedAt);
        // The station's own place among its competitors, the same for each
        // of its displays: head office reads it from any of them.
        for (const declaration::ProductMarket& m : declared->market)
            if (m.median && m.gapToMedian)
                r.market.push_back({m.product, *m.median, *m.gapToMedian});
    }
    r.stationName = label_;
    client_->Publish(wire::ReportedTopic(name_, display), wire::ReportedJson(r), true);
}

}  // namespace totem::fleet
