// The token file on Windows: a plain file that only SYSTEM, the
// Administrators and the service itself may read (and, run from a console,
// the user running it, as its owner on Linux).
#include <windows.h>
// These need windows.h before them.
#include <aclapi.h>

#include "agent/secret_file.h"
#include "agent/windows_security.h"
#include "link/windows_text.h"

namespace totem::agent {

namespace {

// The process's own user, unless it is an account many services share
// (LocalService, NetworkService): their other services must not read it.
std::optional<win::Sid> OwnUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    BYTE buf[256];
    DWORD size = 0;
    std::optional<win::Sid> user;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(sid);
        user = win::Sid(bytes, bytes + GetLengthSid(sid));
    }
    CloseHandle(token);
    for (const wchar_t* shared : {L"S-1-5-19", L"S-1-5-20"}) {
        if (user && user == win::SidFromString(shared)) return std::nullopt;
    }
    return user;
}

std::vector<win::Sid> AllowedReaders() {
    std::vector<win::Sid> allowed;
    for (const wchar_t* s : {L"S-1-5-18", L"S-1-5-32-544"}) {
        if (auto sid = win::SidFromString(s)) allowed.push_back(*sid);
    }
    if (auto service = win::ServiceSid(win::kServiceName)) allowed.push_back(*service);
    if (auto user = OwnUser()) allowed.push_back(*user);
    return allowed;
}

}  // namespace

tl::expected<std::string, std::string> ReadSecretFile(const std::string& path) {
    const std::wstring wide = totem::win::Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return tl::unexpected(path + " : fichier du jeton illisible");
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return tl::unexpected(path + " : le jeton doit être un fichier ordinaire");
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return tl::unexpected(path + " : fichier du jeton illisible");
    std::string error;
    // A pipe or a device under a file's name is no file.
    if (GetFileType(file) != FILE_TYPE_DISK)
        error = path + " : le jeton doit être un fichier ordinaire";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (error.empty()) {
        if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
            error = path + " : droits du fichier du jeton illisibles";
        } else {
            const std::wstring other = win::OtherReader(dacl, AllowedReaders());
            if (!other.empty())
                error = path + " : le fichier du jeton est lisible par d'autres (" +
                        totem::win::Utf8(other) +
                        ") que SYSTEM, les Administrateurs et le service TotemAgent";
        }
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    std::string text;
    char buf[512];
    DWORD n = 0;
    while (error.empty() && text.size() < 4096) {
        if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
            error = path + " : fichier du jeton illisible";
            break;
        }
        if (n == 0) break;
        text.append(buf, n);
    }
    CloseHandle(file);
    if (!error.empty()) return tl::unexpected(error);
    return text;
}

}  // namespace totem::agent
