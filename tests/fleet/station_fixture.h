#pragma once
// A station as it runs at a filling station: totem-agent, started by the test
// on a private state folder, with its display simulated on a pseudo-terminal
// and its [mqtt] section pointing at the test's broker.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "broker.h"
#include "tests/sim_fixture.h"

namespace totem::testing {

class AgentStation {
public:
    // `url` and `passwordOf`: another broker address, another account's
    // password; the test's broker and the station's own otherwise. `extra`:
    // more settings, after the [mqtt] section.
    AgentStation(const Broker& broker, std::string name, sim::Script script = {},
                 std::string url = {}, std::string caFile = {}, std::string passwordOf = {},
                 const std::string& extra = {})
        : name_(std::move(name)), dir_(broker.Dir() + "/" + name_), display_(std::move(script)) {
        if (url.empty()) url = broker.StationUrl();
        if (caFile.empty()) caFile = broker.CaFile();
        if (passwordOf.empty()) passwordOf = name_;
        std::filesystem::create_directories(dir_);
        WriteFile(dir_ + "/agent.toml",
                  "listen = \"127.0.0.1:0\"\nstate_dir = \"" + dir_ +
                      "\"\nrefresh_minutes = 0\n[[display]]\nid = \"totem\"\nport = \"" +
                      display_.DevicePath() + "\"\n[mqtt]\nurl = \"" + url + "\"\nstation = \"" +
                      name_ + "\"\nusername = \"" + name_ + "\"\npassword_file = \"" +
                      broker.PasswordFile(passwordOf) + "\"\nca_file = \"" + caFile + "\"\n" +
                      extra,
                  0644);
        Start();
    }
    ~AgentStation() { Stop(); }

    void Start() {
        if (agent_.Running()) return;
        // A killed agent leaves its ready file: it names the old port.
        std::filesystem::remove(ReadyFile());
        agent_ = Child({TOTEM_AGENT, "--config", dir_ + "/agent.toml", "--ready-file", ReadyFile()},
                       Log());
    }
    // A clean stop: the agent says "offline" itself. Its exit status.
    int Stop() { return agent_.Running() ? agent_.Stop(SIGTERM) : 0; }
    // SIGTERM, then the time until it ended.
    std::chrono::milliseconds TimedStop() {
        const auto start = std::chrono::steady_clock::now();
        agent_.Kill(SIGTERM);
        agent_.Wait(std::chrono::seconds(180));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    void Kill() { agent_.Stop(SIGKILL); }

    // The port of its local API, as its ready file gives it; 0 until it listens.
    int HttpPort() const {
        const std::string ready = ReadFile(ReadyFile());
        const std::string mark = "http://127.0.0.1:";
        return ready.rfind(mark, 0) != 0 ? 0 : std::atoi(ready.c_str() + mark.size());
    }
    std::string ReadyFile() const { return dir_ + "/ready"; }

    const std::string& Name() const { return name_; }
    SimulatedDisplay& Display() { return display_; }
    std::string Log() const { return dir_ + "/agent.log"; }
    // The agent's journal, opened beside it as totem-journal would.
    std::unique_ptr<journal::Journal> Journal() const {
        auto j = journal::Journal::Open(dir_ + "/" + journal::kJournalFile,
                                        journal::Journal::Mode::Read);
        EXPECT_TRUE(j) << platform::Said(j.error());
        return j ? std::move(*j) : nullptr;
    }

private:
    std::string name_;
    std::string dir_;
    SimulatedDisplay display_;
    Child agent_;
};

}  // namespace totem::testing
