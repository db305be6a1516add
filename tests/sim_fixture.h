#pragma once
// What the exchange tests share: a simulated display on a real
// pseudo-terminal, and a private ports folder so "comN" can be pointed at it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/control_chars.h"
#include "link/link_state.h"
#include "link/price_block.h"
#include "sim/display_sim.h"

namespace totem::testing {

// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "totem-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// XDG_CONFIG_HOME pointed at a temporary folder for the length of a test.
class PortsHome {
public:
    PortsHome() {
        if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old, hadOld_ = true;
        ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        std::filesystem::create_directories(Folder());
    }
    ~PortsHome() {
        if (hadOld_)
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::path Folder() const { return dir_.Path() / "totem" / "ports"; }
    std::string Config() const { return dir_.Path().string(); }
    // Makes `name` (com1...) a link to `device`.
    void Link(const std::string& name, const std::string& device) const {
        std::filesystem::create_symlink(device, Folder() / name);
    }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

// A started simulator; a test that cannot have one fails at once.
class SimulatedDisplay : public sim::DisplaySimulator {
public:
    explicit SimulatedDisplay(sim::Script script = {}) : sim::DisplaySimulator(std::move(script)) {
        std::string error;
        started_ = Start(&error);
        EXPECT_TRUE(started_) << error;
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// A link set up as the panel sets it, to send `payload` to `port` at 1200 baud.
inline LinkState LinkTo(const std::string& port, std::string payload = {}) {
    LinkState link;
    link.portName = port;
    link.baudRate = 1200;
    link.payload = std::move(payload);
    return link;
}

// The bytes of one whole exchange, to compare with what the display received.
class Line {
public:
    explicit Line(std::string payload) : block_(*BuildBlock(payload)) {}
    Line& Enq() { return Byte(ENQ); }
    Line& Eot() { return Byte(EOT); }
    Line& Block() {
        bytes_.insert(bytes_.end(), block_.bytes.begin(),
                      block_.bytes.begin() + static_cast<std::ptrdiff_t>(block_.length));
        return Byte(block_.bcc);
    }
    Line& Byte(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    PriceBlock block_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace totem::testing
