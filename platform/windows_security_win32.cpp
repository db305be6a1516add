/*
 * Settles who may read the service's secrets and works with access lists in both directions:
 * PrivateSddl writes one for a given set of readers, and OtherReader looks through an existing one
 * for anybody outside such a set. SecretReaders gathers the set from fixed SIDs, ServiceSid and
 * the process's token. Each SID is kept as a copy of its bytes, so it compares by value and
 * outlives the system's buffer it came from.
 */
#include <windows.h>
// These need windows.h before them.
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>

#include "platform/windows_security.h"

namespace totem::platform::win {

std::optional<Sid> ServiceSid(const std::wstring& serviceName) {
    std::wstring upper = serviceName;
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    BYTE digest[20] = {};
    BCRYPT_ALG_HANDLE sha1 = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    // The hash covers the UTF-16 bytes without the closing null: "TotemAgent" is 10 characters, so
    // 20 bytes.
    const bool hashed = BCRYPT_SUCCESS(
        BCryptHash(sha1, nullptr, 0, reinterpret_cast<PUCHAR>(upper.data()),
                   static_cast<ULONG>(upper.size() * sizeof(wchar_t)), digest, sizeof digest));
    // Closed before the result is looked at, so a failed hash releases it too.
    BCryptCloseAlgorithmProvider(sha1, 0);
    if (!hashed) return std::nullopt;
    // S-1-5-80 and the digest as five little-endian sub-authorities.
    DWORD sub[5];
    for (int i = 0; i < 5; ++i) {
        // Bytes 01 02 03 04 make 0x04030201.
        sub[i] = static_cast<DWORD>(digest[4 * i]) | static_cast<DWORD>(digest[4 * i + 1]) << 8 |
                 static_cast<DWORD>(digest[4 * i + 2]) << 16 |
                 static_cast<DWORD>(digest[4 * i + 3]) << 24;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    // Six sub-authorities count: the service base and the five above. The two zeros only fill the
    // fixed argument list.
    if (!AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, sub[0], sub[1], sub[2],
                                  sub[3], sub[4], 0, 0, &sid))
        return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(sid);
    Sid out(bytes, bytes + GetLengthSid(sid));
    FreeSid(sid);
    return out;
}

std::optional<Sid> SidFromString(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(sid);
    Sid out(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
    return out;
}

std::wstring OtherReader(const ACL* dacl, const std::vector<Sid>& allowed) {
    // Whatever lets an ACE's holder read the data.
    constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED;
    // No list at all lets everyone in.
    if (dacl == nullptr) return L"S-1-1-0";
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // "?" is not a SID, just a non-empty answer: an entry that cannot be read is not taken for
        // harmless.
        if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return L"?";
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        // A deny only takes away.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        // Other kinds, such as object or callback entries, can carry extra fields or conditions,
        // so they are not read as a plain ACCESS_ALLOWED_ACE.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return L"?";
        const auto* grant = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((grant->Mask & kReads) == 0) continue;
        // SidStart is only the first DWORD of the SID, which runs on past the struct; its real
        // length comes from GetLengthSid.
        const PSID sid = const_cast<DWORD*>(&grant->SidStart);
        const auto* bytes = static_cast<const BYTE*>(sid);
        const Sid who(bytes, bytes + GetLengthSid(sid));
        if (std::find(allowed.begin(), allowed.end(), who) == allowed.end())
            return SidToString(who);
    }
    return {};
}

std::wstring SidToString(const Sid& sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
    std::wstring out = text;
    LocalFree(text);
    return out;
}

namespace {

std::optional<Sid> OwnUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    // Holds the TOKEN_USER and, behind it, the SID it points to, which is why the bytes are copied
    // out before returning.
    BYTE buf[256];
    DWORD size = 0;
    std::optional<Sid> user;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
        const auto* bytes = static_cast<const BYTE*>(sid);
        user = Sid(bytes, bytes + GetLengthSid(sid));
    }
    CloseHandle(token);
    for (const wchar_t* shared : {L"S-1-5-19", L"S-1-5-20"}) {
        if (user && user == SidFromString(shared)) return std::nullopt;
    }
    return user;
}

}  // namespace

std::vector<Sid> SecretReaders() {
    std::vector<Sid> readers;
    for (const wchar_t* s : {L"S-1-5-18", L"S-1-5-32-544"}) {
        // A SID that cannot be had is left out, here and below: the list gets shorter, never
        // wider.
        if (auto sid = SidFromString(s)) readers.push_back(*sid);
    }
    if (auto service = ServiceSid(kServiceName)) readers.push_back(*service);
    if (auto user = OwnUser()) readers.push_back(*user);
    return readers;
}

std::wstring PrivateSddl(const std::vector<Sid>& readers) {
    // With no readers this stays "D:P", an empty list that grants nobody access, unlike a missing
    // one.
    std::wstring sddl = L"D:P";
    for (const Sid& sid : readers) sddl += L"(A;;FA;;;" + SidToString(sid) + L")";
    return sddl;
}

}  // namespace totem::platform::win
