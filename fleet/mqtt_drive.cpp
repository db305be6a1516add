// MqttClient on an MqttLoop: the steps of ConnectEachAddress and Run, each
// taken when the loop's thread finds the socket ready or a time passed.
#include <mosquitto.h>

#include <cerrno>

#include "fleet/addresses.h"
#include "fleet/mqtt_client.h"
#include "fleet/mqtt_timeouts.h"

namespace totem::fleet {

void MqttClient::DriveTick(SteadyTime now) {
    Drive& d = drive_;
    Attempt& a = d.attempt;
    switch (d.phase) {
        case Drive::Phase::Idle: return;
        case Drive::Phase::Waiting: {
            if (now < d.due) return;
            a = Attempt{};
            auto addresses = ResolveAddresses(options_.address.host);
            if (!addresses) {
                a.rc = MOSQ_ERR_EAI;
                a.err = addresses.error();
                DriveEnd(now);
                return;
            }
            d.addresses = std::move(*addresses);
            d.next = 0;
            DriveNextAddress(now);
            return;
        }
        case Drive::Phase::Connecting:
            if (!a.reached && now >= d.addressGiveUp) {
                a.rc = MOSQ_ERR_ERRNO;
                a.err = TimedOutError();
                DriveAddressDone(now);
                return;
            }
            if (!Connected() && now >= d.giveUp) {
                a.rc = MOSQ_ERR_TIMEOUT;
                DriveAddressDone(now);
                return;
            }
            if (!a.reached) return;
            break;
        case Drive::Phase::Up: break;
    }
    // Keep-alive: a PINGREQ due, or a broker that stopped answering.
    errno = 0;
    if (const int rc = mosquitto_loop_misc(mosq_); rc != MOSQ_ERR_SUCCESS) {
        a.rc = rc;
        a.err = errno;
        DriveAddressDone(now);
    }
}

void MqttClient::DriveIo(bool readable, bool writable, SteadyTime now) {
    Drive& d = drive_;
    Attempt& a = d.attempt;
    if (d.phase != Drive::Phase::Connecting && d.phase != Drive::Phase::Up) return;
    if (!a.reached) {
        // libmosquitto does not say when the TCP connection is made or
        // refused: the socket does.
        switch (TcpStateOf(mosquitto_socket(mosq_), a.err)) {
            case TcpState::Connected: a.reached = true; break;
            case TcpState::Failed:
                a.rc = MOSQ_ERR_ERRNO;
                DriveAddressDone(now);
                return;
            case TcpState::Pending: return;
        }
        writable = true;  // the CONNECT waits to go
    }
    errno = 0;
    int rc = MOSQ_ERR_SUCCESS;
    if (readable) rc = mosquitto_loop_read(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS && writable && mosquitto_socket(mosq_) >= 0 &&
        mosquitto_want_write(mosq_))
        rc = mosquitto_loop_write(mosq_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        a.rc = rc;
        a.err = errno;
        DriveAddressDone(now);
        return;
    }
    if (Connected()) d.phase = Drive::Phase::Up;
}

void MqttClient::DriveNextAddress(SteadyTime now) {
    Drive& d = drive_;
    if (Stopping() || d.next >= d.addresses.size()) {
        DriveEnd(now);
        return;
    }
    const std::string& address = d.addresses[d.next++];
    d.giveUp = now + kConnectTimeout;
    d.addressGiveUp = d.next == d.addresses.size() ? d.giveUp : now + kAddressTimeout;
    BeginAddress(d.attempt, address);
    d.phase = Drive::Phase::Connecting;
    if (d.attempt.rc != MOSQ_ERR_SUCCESS) DriveAddressDone(now);
}

void MqttClient::DriveAddressDone(SteadyTime now) {
    Drive& d = drive_;
    Attempt& a = d.attempt;
    // An address that took the connection gives the attempt's answer: the
    // broker's, not the network's.
    if (a.reached || Stopping()) {
        DriveEnd(now);
        return;
    }
    a.tried.push_back({d.addresses[d.next - 1], a.rc, a.err});
    mosquitto_disconnect(mosq_);  // the pending socket
    DriveNextAddress(now);
}

void MqttClient::DriveEnd(SteadyTime now) {
    Drive& d = drive_;
    const auto wait = Ended(d.attempt, d.backoff);
    if (!wait) {
        d.phase = Drive::Phase::Idle;
        return;
    }
    d.phase = Drive::Phase::Waiting;
    d.due = now + *wait;
}

void MqttClient::DriveDisconnect() {
    const bool open = drive_.phase == Drive::Phase::Connecting || drive_.phase == Drive::Phase::Up;
    drive_.phase = Drive::Phase::Idle;
    if (!open) return;
    const bool up = Connected();
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        subscribing_.clear();
        changed_.notify_all();
    }
    mosquitto_disconnect(mosq_);
    // The DISCONNECT out now, so that the broker does not send the will.
    for (int i = 0; up && i < 8 && mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_);
         ++i) {
        if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
    }
}

}  // namespace totem::fleet
