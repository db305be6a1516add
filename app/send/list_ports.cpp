/*
 * Builds the port report in two passes. The first resolves com1 to com12 and describes the device
 * behind each name from its file status and its sysfs entry. The second lists the adapters in the
 * by-id folder and, where it can, adds a command that links one to a port name. The order matters:
 * the first pass finds the free number that those commands use.
 */
#include "list_ports.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/system_text.h"
#include "link/comm_port_posix.h"
#include "link/port_names.h"

namespace totem {

namespace {

constexpr int kListedPorts = 12;

std::string LinkTarget(const std::string& path) {
    // readlink writes no final zero, so the returned count cuts the buffer. A path that is not a
    // link gives an empty string.
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    return n < 0 ? std::string() : buf.substr(0, static_cast<std::size_t>(n));
}

// A terminal by its device number: the kernel's tty class in sysfs, or a
// pseudo-terminal (which sysfs does not list).
bool IsTerminalDevice(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev);
    // /dev/pts/3, for example, has major 136 and minor 3.
    if (maj >= 136 && maj <= 143) return true;
    const std::string sys = "/sys/dev/char/" + std::to_string(maj) + ":" +
                            std::to_string(minor(st.st_rdev)) + "/subsystem";
    const std::string cls = LinkTarget(sys);
    // A target such as "../../class/tty" passes. The size test comes first because size() - 4
    // would wrap on a shorter string, including the empty one of a failed lookup.
    return cls.size() >= 4 && cls.compare(cls.size() - 4, 4, "/tty") == 0;
}

std::string DeviceState(const std::string& path) {
    struct stat st {};
    // stat follows links, so a comN link is judged by its target, and a dangling one reads
    // "absent".
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "absent" : "inaccessible" + cli::SystemError(errno);
    if (!IsTerminalDevice(st)) return "existe, mais n'est pas un terminal";
    return IsSystemConsole(st.st_rdev, "/sys")
               ? "terminal, la console du système : les prix n'y sont jamais envoyés"
               : "terminal";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string DescribePorts(const std::string& portsFolder, const std::string& byIdFolder) {
    std::string out =
        "Dossier des ports : " + (portsFolder.empty() ? "(aucun)" : portsFolder) + "\n";
    // The first number whose path is not a symbolic link, whether or not a device exists there; 0
    // while none is found.
    int firstFree = 0;
    for (int n = 1; n <= kListedPorts; ++n) {
        const std::string name = "com" + std::to_string(n);
        const PortPath port = ResolvePortName(name, portsFolder);
        const std::string* path = &port.device;
        // "com9" takes three spaces and "com10" two, so both fill seven columns.
        std::string line = name + (n < 10 ? "   " : "  ");
        if (path->empty()) {
            // Only a ports folder we may not look into gives no device here.
            out +=
                line + "dossier des ports illisible" + cli::SystemError(port.error.osCode) + "\n";
            continue;
        }
        struct stat st {};
        // lstat looks at the link itself; stat would report its target and S_ISLNK would never
        // hold.
        if (::lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            line += *path + " \u2192 " + LinkTarget(*path);
        } else {
            line += *path;
            if (firstFree == 0) firstFree = n;
        }
        out += line + " : " + DeviceState(*path) + "\n";
    }

    std::vector<std::string> adapters;
    if (DIR* dir = ::opendir(byIdFolder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] != '.') adapters.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting keeps the report the same from run to run.
    std::sort(adapters.begin(), adapters.end());
    if (adapters.empty()) return out + "\nAucun adaptateur série sous " + byIdFolder + "/\n";
    out += "\nAdaptateurs série sous " + byIdFolder + "/ :\n";
    for (const auto& a : adapters) {
        const std::string path = byIdFolder + "/" + a;
        out += "  " + a + " \u2192 " + LinkTarget(path) + "\n";
        // Without a free number or a ports folder there is no link to propose.
        if (firstFree != 0 && !portsFolder.empty()) {
            out += "    pour l'ouvrir comme com" + std::to_string(firstFree) + " : mkdir -p " +
                   ShellQuote(portsFolder) + " && ln -sfn " + ShellQuote(path) + " " +
                   ShellQuote(portsFolder + "/com" + std::to_string(firstFree)) + "\n";
        }
    }
    return out;
}

std::string DescribeSystemPorts() {
    return DescribePorts(PortsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
                         "/dev/serial/by-id");
}

}  // namespace totem
