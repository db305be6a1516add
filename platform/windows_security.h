#pragma once
// Who may do what on Windows: the SIDs the station service deals in, for the
// *_win32.cpp files only.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace totem::platform::win {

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

// Empty when only `allowed` may read the data of what `dacl` guards, else
// the first other reader as a string SID ("S-1-1-0" for no list at all).
// Only grants that apply to the object itself count; a kind of grant this
// does not know counts as another reader.
std::wstring OtherReader(const ACL* dacl, const std::vector<Sid>& allowed);

// "S-1-5-32-544".
std::wstring SidToString(const Sid& sid);

// Who may read a secret of the service's (its token, its signing key):
// SYSTEM, the Administrators, the service itself and, run from a console,
// the user running it (as its owner on Linux) unless that user is an
// account many services share (LocalService, NetworkService).
std::vector<Sid> SecretReaders();

// "D:P(A;;FA;;;…)…": a protected list that gives `readers` every right and
// nobody else any, for a file of secrets.
std::wstring PrivateSddl(const std::vector<Sid>& readers);

}  // namespace totem::platform::win
