// The one reader of secret files (token, broker password, webhook key,
// users): what it takes, what it refuses at once and why, for each reader
// over it.
#include "platform/secret_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "journal/journal_key.h"

namespace totem::agent {
namespace {

enum class Kind { File, Fifo, Folder, Missing, ReadFails };

struct Case {
    const char* name;
    std::function<platform::Result<std::string>(const std::string&)> read;
    Kind kind;
    std::string text;
    mode_t mode;
    const char* taken;  // nullptr: refused
    const char* says;   // a piece of the refusal
    platform::Code code = platform::Code::Refused;  // what a caller tells it by
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SecretFile : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/totem-secret-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Make(const Case& c) {
        const std::string path = dir_ + "/secret";
        switch (c.kind) {
            case Kind::File:
                std::ofstream(path, std::ios::binary) << c.text;
                ::chmod(path.c_str(), c.mode);
                return path;
            case Kind::Fifo: ::mkfifo(path.c_str(), 0600); return path;
            case Kind::Folder: std::filesystem::create_directory(path); return path;
            case Kind::Missing: return path;
            // A regular file of ours, mode 0600, whose read fails (EIO).
            case Kind::ReadFails: return "/proc/self/mem";
        }
        return path;
    }
    std::string dir_;
};

TEST_P(SecretFile, IsTakenOrRefusedAtOnceWithItsReason) {
    const Case& c = GetParam();
    const auto r = c.read(Make(c));
    if (c.taken != nullptr) {
        ASSERT_TRUE(r) << platform::Said(r.error());
        EXPECT_EQ(*r, c.taken);
        return;
    }
    ASSERT_FALSE(r) << *r;
    const std::string said = platform::Said(r.error());
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(r.error().code, c.code) << said;
    // The secret never appears in a refusal.
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
}

const auto kRaw = platform::ReadSecretFile;
const auto kLine = platform::ReadSecretLine;
const auto kToken = platform::ReadTokenFile;
const std::string kLongToken = "0123456789abcdef-s3cret";

INSTANTIATE_TEST_SUITE_P(
    Readers, SecretFile,
    ::testing::Values(
        Case{"WholeText", kRaw, Kind::File, "a\nb\n", 0600, "a\nb\n", nullptr},
        Case{"FirstLineOfAPassword", kLine, Kind::File, "s3cret-pw\r\nsecond line\n", 0600,
             "s3cret-pw", nullptr},
        Case{"ReadOnlyForItsOwner", kLine, Kind::File, "s3cret-pw", 0400, "s3cret-pw", nullptr},
        Case{"TokenWithItsLineEnd", kToken, Kind::File, kLongToken + " \n", 0600,
             kLongToken.c_str(), nullptr},
        Case{"GroupMayRead", kLine, Kind::File, "s3cret-pw\n", 0640, nullptr, "chmod 600",
             platform::Code::Exposed},
        Case{"OthersMayRead", kToken, Kind::File, kLongToken, 0604, nullptr, "chmod 600",
             platform::Code::Exposed},
        Case{"GroupMayWrite", kRaw, Kind::File, "s3cret", 0620, nullptr, "chmod 600",
             platform::Code::Exposed},
        Case{"EmptyFirstLine", kLine, Kind::File, "\ns3cret-pw\n", 0600, nullptr, "première ligne"},
        Case{"ShortToken", kToken, Kind::File, "s3cret\n", 0600, nullptr, "16 caractères"},
        Case{"TokenOnTwoLines", kToken, Kind::File, kLongToken + "\nx\n", 0600, nullptr,
             "une ligne"},
        Case{"TooLarge", kRaw, Kind::File, std::string(platform::kMaxSecretFileBytes + 1, 'x'),
             0600, nullptr, "Mio"},
        // Opened, a FIFO nobody writes to would hold the start for ever.
        Case{"Fifo", kToken, Kind::Fifo, "", 0600, nullptr, "n'est pas un fichier ordinaire"},
        Case{"Folder", kLine, Kind::Folder, "", 0700, nullptr, "n'est pas un fichier ordinaire"},
        Case{"Missing", kLine, Kind::Missing, "", 0600, nullptr, "secret : absent",
             platform::Code::Missing},
        Case{"ReadFails", kRaw, Kind::ReadFails, "", 0600, nullptr, "illisible",
             platform::Code::Unreadable}),
    [](const auto& info) { return info.param.name; });

// The journal's signing key is a secret file of its own kind (32 bytes the
// agent made, closed to others rather than refused): a FIFO in its place
// must not hold the start either.
TEST(SigningKeyFile, AFifoInItsPlaceIsRefusedAtOnce) {
    char tmpl[] = "/tmp/totem-key-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string fifo = std::string(tmpl) + "/journal.key";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto loading = std::async(std::launch::async,
                              [&] { return journal::chain::SigningKey::LoadOrCreate(fifo); });
    const bool answered = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
        // Let the blocked open go, so the test ends with its failure.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(answered);
    const auto key = loading.get();
    EXPECT_FALSE(key.has_value());
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace totem::agent
