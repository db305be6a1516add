// totem-send --list-ports on Windows: the ports in the registry's list of
// serial devices, named as the Device Manager names them where it can.
#include <windows.h>
// These need windows.h before them.
#include <devguid.h>
#include <setupapi.h>

#include <map>
#include <string>
#include <vector>

#include "list_ports.h"
#include "system_ports.h"

namespace totem {

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

// A REG_SZ as read: its length counts the final zero, when there is one.
std::wstring RegText(const wchar_t* data, DWORD bytes) {
    std::wstring text(data, bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// Every value of HARDWARE\DEVICEMAP\SERIALCOMM: the kernel's device name
// ("\Device\Serial0") and the port's name ("COM1"). Windows writes it as
// the ports come and go; a machine without serial ports has no such key.
std::vector<SystemPort> RegistryPorts() {
    std::vector<SystemPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        ports.push_back({Utf8(RegText(data, dataBytes)), Utf8(std::wstring(name, nameLength)), {}});
    }
    RegCloseKey(key);
    return ports;
}

// The friendly name of each present port by its name ("COM3" → "USB-SERIAL
// CH340 (COM3)"), from the setup API's ports class.
std::map<std::string, std::string> FriendlyNames() {
    std::map<std::string, std::string> names;
    const HDEVINFO devices =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const HKEY key =
            SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t port[64];
        DWORD bytes = sizeof port;
        DWORD type = 0;
        const bool named =
            RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                             &bytes) == ERROR_SUCCESS &&
            type == REG_SZ;
        RegCloseKey(key);
        if (!named) continue;
        wchar_t friendly[256];
        DWORD friendlyBytes = 0;
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                              reinterpret_cast<BYTE*>(friendly), sizeof friendly,
                                              &friendlyBytes) &&
            type == REG_SZ)
            names[Utf8(RegText(port, bytes))] = Utf8(RegText(friendly, friendlyBytes));
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}

}  // namespace

std::string DescribeSystemPorts() {
    auto ports = RegistryPorts();
    const auto friendly = FriendlyNames();
    for (auto& p : ports) {
        const auto f = friendly.find(p.name);
        if (f != friendly.end()) p.friendlyName = f->second;
    }
    return FormatSystemPorts(std::move(ports));
}

}  // namespace totem
