#pragma once
// totem-agent as a process, on a free loopback port, with simulated displays
// linked in a private ports folder and its state in a temporary folder.
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/run_tool.h"
#include "tests/sim_fixture.h"

namespace totem::testing {

using namespace std::chrono_literals;
using nlohmann::json;

// Checks `pred` until it holds or the time is up; for conditions another
// process brings about.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class AgentProcess {
public:
    // The agent says where it listens in its ready file, once it serves.
    AgentProcess(std::vector<std::string> args, const std::vector<std::string>& env = {})
        : tool_(Program(env), WithReadyFile(std::move(args), env)) {
        Eventually([&] {
            std::ifstream ready(ReadyFile());
            std::string url;
            static const std::regex address("http://([0-9.]+):([0-9]+)/");
            std::smatch m;
            if (std::getline(ready, url) && std::regex_match(url, m, address)) {
                host_ = m[1];
                port_ = std::stoi(m[2]);
                return true;
            }
            // Ended at start: look without collecting it, Stop() does that.
            siginfo_t info{};
            waitid(P_PID, static_cast<id_t>(tool_.Pid()), &info, WEXITED | WNOHANG | WNOWAIT);
            return info.si_pid != 0;
        });
    }
    ~AgentProcess() {
        if (tool_.Pid() > 0) ::kill(tool_.Pid(), SIGKILL);
    }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;
    bool Listening() const { return port_ != 0; }
    httplib::Client Client() const {
        httplib::Client c(host_, port_);
        c.set_read_timeout(15, 0);
        return c;
    }
    ToolRun Stop(int sig = SIGTERM) {
        ::kill(tool_.Pid(), sig);
        return tool_.Wait();
    }
    std::string Err() const { return tool_.ErrSoFar(); }

    pid_t Pid() const { return tool_.Pid(); }
    int Port() const { return port_; }
    std::filesystem::path ReadyFile() const { return dir_.Path() / "ready"; }

private:
    // With `env` ("NAME=value"), through env(1).
    static std::string Program(const std::vector<std::string>& env) {
        return env.empty() ? TOTEM_AGENT : "/usr/bin/env";
    }
    std::vector<std::string> WithReadyFile(std::vector<std::string> args,
                                           const std::vector<std::string>& env) const {
        args.insert(args.end(), {"--ready-file", ReadyFile().string()});
        if (env.empty()) return args;
        std::vector<std::string> all = env;
        all.push_back(TOTEM_AGENT);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    TempDir dir_;
    Tool tool_;
    std::string host_;
    int port_ = 0;
};

inline json Body(const httplib::Result& r) {
    if (!r) return json();
    return json::parse(r->body, nullptr, false);
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text, mode_t mode) {
    std::ofstream(p) << text;
    ::chmod(p.c_str(), mode);
}

}  // namespace totem::testing
