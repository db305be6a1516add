#pragma once
// Who may do what on Windows: the SIDs the station service deals in, for the
// *_win32.cpp files only.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace totem::agent::win {

// The service's name for the service control manager; its SID is
// "NT SERVICE\TotemAgent".
inline constexpr wchar_t kServiceName[] = L"TotemAgent";

using Sid = std::vector<BYTE>;

// A service's own SID, S-1-5-80-… from the SHA-1 of its name in capitals, as
// Windows derives it; computed, so that it is known before the service
// exists and where the system cannot look the name up.
std::optional<Sid> ServiceSid(const std::wstring& serviceName);

// "S-1-5-18" → its SID; nullopt for a string that is not one.
std::optional<Sid> SidFromString(const wchar_t* text);

// "S-1-5-32-544".
std::wstring SidToString(const Sid& sid);

}  // namespace totem::agent::win
