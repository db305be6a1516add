// Who may read the token file and the signing key on Windows, under Wine:
// the service's own SID as Windows derives it, and the files' access lists
// read back.
#include <gtest/gtest.h>
#include <windows.h>
// Needs windows.h before it.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "journal/journal_key.h"
#include "link/windows_text.h"
#include "platform/secret_file.h"
#include "platform/windows_security.h"

namespace totem::agent {
namespace {

// The documented SID of a service every Windows has.
TEST(ServiceSid, IsDerivedFromTheNameAsWindowsDoes) {
    const auto sid = platform::win::ServiceSid(L"TrustedInstaller");
    ASSERT_TRUE(sid);
    EXPECT_EQ(platform::win::SidToString(*sid),
              L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    // Capitals or not, the same service.
    EXPECT_EQ(platform::win::ServiceSid(L"trustedinstaller"), sid);
}

// A token file with exactly the access list `sddl`, as icacls would set it.
std::string TokenFile(const wchar_t* name, const std::wstring& sddl) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + name;
    DeleteFileW(path.c_str());
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const char token[] = "0123456789abcdef0123\n";
    DWORD written = 0;
    WriteFile(file, token, sizeof token - 1, &written, nullptr);
    CloseHandle(file);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                         nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return totem::win::Utf8(path);
}

// The access list as the system keeps it, for a failure's message.
std::string StoredList(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    std::wstring wide = totem::win::Wide(path);
    if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "?";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    const std::string out = text != nullptr ? totem::win::Utf8(text) : "?";
    LocalFree(text);
    LocalFree(descriptor);
    return out;
}

// The list as the check reads it, built in memory: Wine keeps no more of
// a file's list than its Unix mode can say (owner, everyone).
TEST(AccessList, OnlyTheAllowedMayRead) {
    const auto system = *platform::win::SidFromString(L"S-1-5-18");
    const auto admins = *platform::win::SidFromString(L"S-1-5-32-544");
    const auto service = *platform::win::ServiceSid(platform::win::kServiceName);
    const std::wstring s = platform::win::SidToString(service);
    const struct {
        const char* name;
        std::wstring sddl;
        const wchar_t* other;  // L"": none
    } cases[] = {
        {"system, admins, service", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + s + L")", L""},
        {"users", L"D:P(A;;FA;;;SY)(A;;FR;;;BU)", L"S-1-5-32-545"},
        {"everyone, generic read", L"D:P(A;;FA;;;SY)(A;;GR;;;WD)", L"S-1-1-0"},
        {"local service, shared", L"D:P(A;;FA;;;SY)(A;;FR;;;LS)", L"S-1-5-19"},
        {"inherit only", L"D:P(A;;FA;;;SY)(A;OICIIO;FR;;;BU)", L""},
        {"write only", L"D:P(A;;FA;;;SY)(A;;FW;;;BU)", L""},
        {"denied first, still granted", L"D:P(D;;FR;;;BU)(A;;FR;;;BU)", L"S-1-5-32-545"},
    };
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            << c.name;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        EXPECT_EQ(platform::win::OtherReader(dacl, {system, admins, service}), c.other) << c.name;
        LocalFree(descriptor);
    }
    EXPECT_EQ(platform::win::OtherReader(nullptr, {system}), L"S-1-1-0");
}

// The file's own list, as the check reads it. Wine keeps of a list only
// what the file's Unix mode says (the owner, everyone): a file everyone may
// read is refused; the accepted file is tried from Linux (agent_wine_test.py).
TEST(TokenFile, RefusedWhenEveryoneMayReadIt) {
    const std::string path =
        TokenFile(L"token-everyone", L"D:P(A;;FA;;;SY)(A;;FA;;;OW)(A;;FR;;;WD)");
    const auto token = platform::ReadTokenFile(path);
    ASSERT_FALSE(token) << *token << " (" << StoredList(path) << ")";
    EXPECT_NE(token.error().words.find("lisible par d'autres (S-1-1-0)"), std::string::npos)
        << token.error().words;
    EXPECT_EQ(token.error().code, platform::Code::Exposed);
}

TEST(TokenFile, RefusesWhatIsNoFile) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    for (const std::string& path : {totem::win::Utf8(temp), std::string("NUL"),
                                    totem::win::Utf8(std::wstring(temp) + L"no-such-token")}) {
        const auto token = platform::ReadTokenFile(path);
        EXPECT_FALSE(token) << path;
    }
}

// The first reader of `path` other than the secrets' readers; "" for none.
std::wstring OtherKeyReader(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    std::wstring wide = totem::win::Wide(path);
    if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"?";
    const std::wstring other = platform::win::OtherReader(dacl, platform::win::SecretReaders());
    LocalFree(descriptor);
    return other;
}

// Made readable by its readers only; the same key when read again. (Closing
// a key others may read to them is not tried: Wine leaves such a file's list
// as it is.)
TEST(SigningKey, IsReadableByTheServicesReadersOnly) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string path = totem::win::Utf8(std::wstring(temp) + L"totem-test.key");
    DeleteFileW(totem::win::Wide(path).c_str());
    const auto made = journal::chain::SigningKey::LoadOrCreate(path);
    ASSERT_TRUE(made) << platform::Said(made.error());
    EXPECT_EQ(OtherKeyReader(path), L"") << StoredList(path);
    const auto again = journal::chain::SigningKey::LoadOrCreate(path);
    ASSERT_TRUE(again) << platform::Said(again.error());
    EXPECT_EQ(again->Public(), made->Public());
    DeleteFileW(totem::win::Wide(path).c_str());
}

}  // namespace
}  // namespace totem::agent
