#pragma once
// Sends the alert messages to head office's webhook, one at a time and in
// order, each signed and tried again with the backoff of WebhookRetryDelay.
// One thread owns the connection; Send only queues.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/client.h"
#include "office/webhook_sign.h"

namespace totem::office {

class WebhookSender {
public:
    // A French line for the log, when a message cannot be delivered.
    using Log = std::function<void(const std::string&)>;

    // The secret never appears in a message.
    static Result<std::unique_ptr<WebhookSender>> Create(const std::string& url, std::string secret,
                                                         Log log);
    ~WebhookSender();
    WebhookSender(const WebhookSender&) = delete;
    WebhookSender& operator=(const WebhookSender&) = delete;

    // Beyond this many messages waiting, the oldest waiting is dropped.
    static constexpr std::size_t kMaxQueued = 1000;
    void Send(std::string body);
    // Stops at once (a request in flight is cut);
    // what is still queued is not sent.
    void Stop();
    WebhookCounts Counts() const;
    // Until nothing is queued or in flight; false on time-out.
    bool WaitIdle(std::chrono::milliseconds timeout);

private:
    struct Item {
        std::string body;
        std::string delivery;
        unsigned attempts = 0;
    };
    WebhookSender(HttpUrl url, http::Client client, std::string secret, Log log);
    void Run();
    int Post(const Item& item);

    HttpUrl url_;
    http::Client client_;
    std::string secret_;
    Log log_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool inFlight_ = false;
    bool stopping_ = false;
    bool failing_ = false;  // since the last delivery: one log line per streak
    std::chrono::steady_clock::time_point nextTry_{};
    WebhookCounts counts_;
    std::thread thread_;
};

}  // namespace totem::office
