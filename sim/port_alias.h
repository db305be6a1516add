#pragma once
// The link that puts the simulator on a comN name of the ports folder, and
// what it replaced there. The name is held under a lock for as long as the
// simulator runs, and the user's own link is never lost: it is kept under a
// second name before ours takes its place, and a later run puts it back when a
// simulator could not (killed, machine stopped).
#include <string>

#include "sim/error.h"

namespace totem::sim {

class PortAlias {
public:
    PortAlias() = default;
    ~PortAlias() { Restore(); }
    PortAlias(const PortAlias&) = delete;
    PortAlias& operator=(const PortAlias&) = delete;

    // Links comN (`name`) to `device`. Its note tells what was tidied up
    // from an earlier run ("" when nothing was).
    Result<std::string> Make(const std::string& name, const std::string& device);
    // Removes our link and puts the user's back. Returns a warning for the
    // user when the link was changed by someone else meanwhile. Safe to call
    // twice.
    std::string Restore();

    // The link in the ports folder ("…/totem/ports/com1").
    const std::string& Path() const { return path_; }

private:
    Result<std::string> Recover();
    std::string Recorded() const;
    bool Record(const std::string& target);

    std::string name_;    // "com1"
    std::string path_;    // the link
    std::string saved_;   // the user's link while ours is in place
    std::string target_;  // the device our link points to, once made
    int lock_ = -1;       // holds the name; its content is target_
};

}  // namespace totem::sim
