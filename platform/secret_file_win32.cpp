// A file of secrets on Windows: a plain file that only SYSTEM, the
// Administrators and the service itself may read (and, run from a console,
// the user running it, as its owner on Linux).
#include <windows.h>
// These need windows.h before them.
#include <aclapi.h>

#include <optional>

#include "cli/system_text.h"
#include "link/windows_text.h"
#include "platform/secret_file.h"
#include "platform/windows_security.h"

namespace totem::platform {

namespace {

using Failure = Error<Code>;

Failure NotAFile(const std::string& path) {
    return {Code::Refused, path + " : n'est pas un fichier ordinaire", {}};
}

// Why a file could not be read, in French; the system's words only for the
// cases we do not name.
Failure FileError(const std::string& path, DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return {Code::Missing, path + " : absent", {}};
        case ERROR_ACCESS_DENIED:
            return {Code::Unreadable,
                    path + " : lecture refusée (droits du fichier ou de son dossier)",
                    {}};
        default:
            return SystemFailure(Code::Unreadable, path + " : illisible",
                                 cli::SystemErrorParts(static_cast<int>(err)));
    }
}

Failure TooLarge(const std::string& path) {
    return {Code::Refused,
            path + " : plus de " + std::to_string(kMaxSecretFileBytes >> 20) +
                " Mio, ce n'est pas un fichier de secret",
            {}};
}

// The checks on the open file itself: what was looked at by name may have
// been replaced since.
std::optional<Failure> CheckOpen(HANDLE file, const std::string& path) {
    // A pipe or a device under a file's name is no file.
    if (GetFileType(file) != FILE_TYPE_DISK) return NotAFile(path);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return FileError(path, got);
    const std::wstring other = win::OtherReader(dacl, win::SecretReaders());
    LocalFree(descriptor);
    if (!other.empty()) {
        return Failure{Code::Exposed,
                       path + " : lisible par d'autres (" + totem::win::Utf8(other) +
                           ") que SYSTEM, les Administrateurs et le service TotemAgent",
                       {}};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return FileError(path, GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxSecretFileBytes) return TooLarge(path);
    return std::nullopt;
}

}  // namespace

Result<std::string> ReadSecretFile(const std::string& path) {
    const std::wstring wide = totem::win::Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return tl::unexpected(FileError(path, GetLastError()));
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return tl::unexpected(NotAFile(path));
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return tl::unexpected(FileError(path, GetLastError()));
    std::optional<Failure> error = CheckOpen(file, path);
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (!error) {
        if (!ReadFile(file, buf, sizeof buf, &n, nullptr)) {
            error = FileError(path, GetLastError());
            break;
        }
        if (n == 0) break;
        text.append(buf, n);
        if (text.size() > kMaxSecretFileBytes) error = TooLarge(path);
    }
    CloseHandle(file);
    if (error) return tl::unexpected(std::move(*error));
    return text;
}

}  // namespace totem::platform
