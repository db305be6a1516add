#pragma once
// The link that puts the simulator on a comN name of the ports folder, and
// what it replaced there.
#include <string>

namespace totem::sim {

class PortAlias {
public:
    PortAlias() = default;
    ~PortAlias() { Restore(); }
    PortAlias(const PortAlias&) = delete;
    PortAlias& operator=(const PortAlias&) = delete;

    // Links comN (`name`) to `device`, putting any earlier link aside. False
    // with a message for the user when it cannot.
    bool Make(const std::string& name, const std::string& device, std::string* error);
    // Removes our link and puts the earlier one back. Safe to call twice.
    void Restore();

    // The link in the ports folder ("…/totem/ports/com1").
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string saved_;
    std::string target_;
};

}  // namespace totem::sim
