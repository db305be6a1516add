#pragma once
// A private ports folder for a test: XDG_CONFIG_HOME points at a temporary
// folder, so "comN" can be linked to a simulated display as a user links an
// adapter. No test framework needed: the window tests use it too.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

// XDG_CONFIG_HOME pointed at a temporary folder for the length of a test,
// and XDG_STATE_HOME too: a tool the test runs keeps its journal there, not
// in the user's own.
class PortsHome {
public:
    PortsHome() {
        for (Saved& v : saved_) {
            if (const char* old = ::getenv(v.name)) v.value = old, v.had = true;
        }
        ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_.Path() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder());
    }
    ~PortsHome() {
        for (const Saved& v : saved_) {
            if (v.had)
                ::setenv(v.name, v.value.c_str(), 1);
            else
                ::unsetenv(v.name);
        }
    }
    std::filesystem::path Folder() const { return dir_.Path() / "totem" / "ports"; }
    std::string Config() const { return dir_.Path().string(); }
    // Makes `name` (com1...) a link to `device`, in place of any earlier one.
    void Link(const std::string& name, const std::string& device) const {
        std::error_code ec;
        std::filesystem::remove(Folder() / name, ec);
        std::filesystem::create_symlink(device, Folder() / name);
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had = false;
    };
    TempDir dir_;
    Saved saved_[2] = {{"XDG_CONFIG_HOME", {}, false}, {"XDG_STATE_HOME", {}, false}};
};

}  // namespace totem::testing
