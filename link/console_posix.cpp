/*
 * Resolves the kernel's console names to device numbers and compares a device with them. Nothing
 * is cached: each check of a device other than 5:1 reads sysfs again, and without sysfs only 5:1
 * matches.
 */
#include <sys/sysmacros.h>

#include <fstream>

#include "comm_port_posix.h"

namespace totem {

std::vector<dev_t> ConsoleDevices(const std::string& sysfsRoot) {
    const std::string tty = sysfsRoot + "/class/tty/";
    std::vector<dev_t> devices;
    std::ifstream active(tty + "console/active");
    std::string name;
    while (active >> name) {
        // A name is one folder of class/tty, never a path.
        if (name.find('/') != std::string::npos || name == "." || name == "..") continue;
        std::ifstream dev(tty + name + "/dev");
        unsigned major = 0;
        unsigned minor = 0;
        char colon = 0;
        // A dev file holding "4:64" gives major 4, minor 64; a missing or malformed one skips that
        // name.
        if (dev >> major >> colon >> minor && colon == ':')
            devices.push_back(makedev(major, minor));
    }
    return devices;
}

bool IsSystemConsole(dev_t device, const std::string& sysfsRoot) {
    if (device == makedev(5, 1)) return true;  // /dev/console
    for (const dev_t console : ConsoleDevices(sysfsRoot)) {
        if (device == console) return true;
    }
    return false;
}

}  // namespace totem
