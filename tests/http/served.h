#pragma once
// The server in-process on a free loopback port, with small limits and
// short times so that each is quick to reach, serving on a thread of its
// own until the test ends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/server.h"

namespace totem::testing {

inline http::Limits SmallLimits() {
    http::Limits l;
    l.headerBytes = 1024;
    l.headerFields = 8;
    l.bodyBytes = 64;
    l.headerTime = std::chrono::milliseconds(1000);
    l.bodyTime = std::chrono::milliseconds(1000);
    l.idleTime = std::chrono::milliseconds(1000);
    l.writeTime = std::chrono::milliseconds(2000);
    l.connections = 4;
    return l;
}

inline http::Response Text(int status, std::string body) {
    http::Response r;
    r.status = status;
    r.body = std::move(body);
    r.Set("Content-Type", "text/plain");
    return r;
}

class Served {
public:
    explicit Served(http::Server::Handler handler, http::Limits limits = SmallLimits()) {
        auto s = http::Server::Listen("127.0.0.1", 0, limits, std::move(handler), [](int status) {
            return Text(status, "server:" + std::to_string(status));
        });
        EXPECT_TRUE(s.has_value());
        if (!s) return;
        server_ = std::move(*s);
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~Served() {
        if (!server_) return;
        server_->Stop();
        thread_.join();
    }
    int Port() const { return server_->Port(); }
    http::Server& Server() { return *server_; }

private:
    std::unique_ptr<http::Server> server_;
    std::thread thread_;
};

}  // namespace totem::testing
