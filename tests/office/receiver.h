#pragma once
// A webhook receiver of the test's own on a loopback port: it checks each
// message's signature as a real receiver would and keeps what came.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "office/webhook_sign.h"

namespace totem::testing {

// Answers each POST with the next status of `answers` (the last one
// repeats), after checking its signature as a real receiver would. One that
// hangs answers nothing until it is destroyed.
class Receiver {
public:
    explicit Receiver(std::vector<int> answers, bool hangs = false)
        : answers_(std::move(answers)), hangs_(hangs) {
        server_.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return !hangs_; });
            }
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            std::lock_guard lock(mutex_);
            Got g;
            g.body = req.body;
            g.delivery = req.get_header_value(office::kDeliveryHeader);
            g.contentType = req.get_header_value("Content-Type");
            g.signedOk =
                office::VerifySignature(kSecret, req.get_header_value(office::kSignatureHeader),
                                        req.body, now, std::chrono::seconds(300));
            got_.push_back(g);
            const std::size_t i = std::min(got_.size(), answers_.size()) - 1;
            res.status = answers_[i];
            res.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: a request before the thread runs waits
        // in the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the loop runs would be lost, and the join hang.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Receiver() {
        {
            std::lock_guard lock(mutex_);
            hangs_ = false;
            released_.notify_all();
        }
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }

    struct Got {
        std::string body, delivery, contentType;
        bool signedOk = false;
    };
    std::vector<Got> Received() {
        std::lock_guard lock(mutex_);
        return got_;
    }

    static constexpr const char* kSecret = "le secret partagé";

private:
    std::vector<int> answers_;
    bool hangs_;
    std::condition_variable released_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Got> got_;
};

}  // namespace totem::testing
