// The signing key's file on Windows: readable by the readers of the
// service's secrets only (SYSTEM, the Administrators, the service, the
// console's own user), whatever the state folder lets others read.
#include <windows.h>
// These need windows.h before them.
#include <aclapi.h>
#include <sddl.h>
#include <sodium.h>

#include <memory>

#include "cli/system_text.h"
#include "journal_key_file.h"
#include "link/windows_text.h"
#include "platform/windows_security.h"

namespace totem::journal::chain {

// Keeps the signing key's seed in a file of exactly kSeedBytes bytes whose access list names the
// secret readers alone. KeyFileMissing tells an absent file from one that is there but can't be
// examined, ReadSeed loads the seed and narrows a list found too wide, and CreateSeed writes a new
// random seed under a temporary name, then moves it into place. Creation and repair take their
// list from the same descriptor, so both give the file the same readers.
static_assert(kSeedBytes == crypto_sign_SEEDBYTES);

namespace {

Error SystemError(const std::string& path, const char* what, DWORD err) {
    return platform::SystemFailure(Code::Unreadable, path + " : " + what,
                                   cli::SystemErrorParts(static_cast<int>(err)));
}

// The security calls here hand out LocalAlloc memory, which has to go back through LocalFree and
// not delete.
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
using Descriptor = std::unique_ptr<void, LocalFreer>;

Descriptor PrivateDescriptor() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            platform::win::PrivateSddl(platform::win::SecretReaders()).c_str(), SDDL_REVISION_1,
            &descriptor, nullptr))
        return nullptr;
    return Descriptor(descriptor);
}

// Closes the key to anyone but its readers, whatever list it had.
DWORD MakePrivate(const std::wstring& path) {
    const Descriptor descriptor = PrivateDescriptor();
    if (!descriptor) return GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // This points into the descriptor's own memory, so the descriptor has to outlive the call that
    // sets the list.
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
    std::wstring name = path;
    // The PROTECTED flag cuts inheritance: without it the state folder's entries would still apply
    // to the key. Owner, group and audit list are left as they are.
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, dacl, nullptr);
}

// Answers true when the list can't be read, so that ReadSeed then sets a private one rather than
// assume it is.
bool OthersMayRead(HANDLE file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const bool others = !platform::win::OtherReader(dacl, platform::win::SecretReaders()).empty();
    LocalFree(descriptor);
    return others;
}

}  // namespace

// A refused access or any other error counts as present, so only a path that is really not there
// reads as missing.
bool KeyFileMissing(const std::string& path) {
    if (GetFileAttributesW(totem::win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

Result<void> ReadSeed(const std::string& path, unsigned char* seed) {
    const std::wstring wide = totem::win::Wide(path);
    // READ_CONTROL is for OthersMayRead, which reads the access list through this same handle.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return tl::unexpected(SystemError(path, "clé de signature illisible", GetLastError()));
    LARGE_INTEGER size{};
    DWORD got = 0;
    // Both tests come before the read: a pipe, a device or a file one byte too long or short is
    // refused with the seed buffer untouched.
    const bool key = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
                     size.QuadPart == static_cast<LONGLONG>(kSeedBytes);
    const bool others = key && OthersMayRead(file);
    const bool read = key && ReadFile(file, seed, static_cast<DWORD>(kSeedBytes), &got, nullptr) &&
                      got == kSeedBytes;
    // Taken before CloseHandle, which may change the last error.
    const DWORD readError = GetLastError();
    CloseHandle(file);
    if (!key)
        return tl::unexpected(
            Failure(Code::Unreadable, path + " : ce n'est pas une clé de signature de totem"));
    if (!read) return tl::unexpected(SystemError(path, "clé de signature illisible", readError));
    // The seed is already in the buffer here, but a list that can't be narrowed still fails the
    // whole read.
    if (others) {
        if (const DWORD err = MakePrivate(wide); err != ERROR_SUCCESS)
            return tl::unexpected(SystemError(path, "clé de signature lisible par d'autres", err));
    }
    return {};
}

// True means this seed is now the key. False means a key was already there: the buffer then holds
// random bytes that are not the stored key, which has to be read with ReadSeed.
Result<bool> CreateSeed(const std::string& path, unsigned char* seed) {
    const Descriptor descriptor = PrivateDescriptor();
    if (!descriptor)
        return tl::unexpected(
            SystemError(path, "clé de signature impossible à créer", GetLastError()));
    // Given at creation, so the file has its private list before the first byte is written.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    wchar_t unique[32];
    // Process 1234 at tick 56789 gives ".1234.56789"; two numbers of ten digits, two dots and the
    // ending null take 24 of the 32 places.
    swprintf(unique, 32, L".%lu.%lu", GetCurrentProcessId(), GetTickCount());
    const std::wstring wide = totem::win::Wide(path);
    const std::wstring temp = wide + unique;
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return tl::unexpected(
            SystemError(path, "clé de signature impossible à créer", GetLastError()));
    randombytes_buf(seed, kSeedBytes);
    DWORD put = 0;
    // Flushed before the move, so that the final name is not given to a seed still in the cache.
    const bool written = WriteFile(file, seed, static_cast<DWORD>(kSeedBytes), &put, nullptr) &&
                         put == kSeedBytes && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!written) {
        DeleteFileW(temp.c_str());
        return tl::unexpected(
            SystemError(path, "clé de signature impossible à écrire", writeError));
    }
    // No replacing: a key another program put there first is the one.
    const bool moved = MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH);
    const DWORD moveError = GetLastError();
    if (!moved) DeleteFileW(temp.c_str());
    if (!moved && moveError != ERROR_ALREADY_EXISTS && moveError != ERROR_FILE_EXISTS)
        return tl::unexpected(SystemError(path, "clé de signature impossible à créer", moveError));
    return moved;
}

}  // namespace totem::journal::chain
