// Users and passwords: the file's lines, the password rules, Argon2id for
// real, and the file on disk (its mode, its owner, its atomic replacement,
// its lock).
#include "office/users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "office/users_file.h"
#include "tests/run_tool.h"

namespace totem::office {
namespace {

// A well-formed hash to fill the lines of the file: only its form matters, as no password is
// checked against it here. It holds "$", "=" and "," but no colon, the sign that separates the
// fields of a line.
const std::string kHash =
    "$argon2id$v=19$m=65536,t=2,p=1$/p8e5Nd2SUy+kSdmTStVBw$heZREMoPtVGAq8EzxE1KTCRmBi/"
    "F8pxuXXxKA2quPfI";

TEST(UserNames, AreSafeEverywhereTheyGo) {
    for (const char* ok : {"claire", "j.dupont", "paul_2", "a", "x-y"})
        EXPECT_TRUE(ValidUserName(ok)) << ok;
    // A colon or a line break in a name would change how the line of the users file is cut. The
    // last name is 33 characters long, refused for its length alone.
    for (const char* bad : {"", "Claire", "2paul", "-x", "a:b", "a b", "éric", "x\n",
                            "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(ValidUserName(bad)) << bad;
}

TEST(Passwords, AreLongEnoughAndPrintable) {
    // Exactly 12 characters, the shortest length accepted; "onze-lettre" below has 11 and is
    // refused.
    EXPECT_TRUE(CheckNewPassword("douze-lettre"));
    EXPECT_TRUE(CheckNewPassword("mot de passe très sûr"));  // spaces and UTF-8 are fine
    EXPECT_FALSE(CheckNewPassword("onze-lettre"));
    EXPECT_FALSE(CheckNewPassword("douze-lettres\n"));
    // The length is given because a plain literal would stop at the zero byte, and the five
    // characters left would be refused for being too short. All 13 arrive, so it is the zero byte
    // that is refused.
    EXPECT_FALSE(CheckNewPassword(std::string("douze\0lettres", 13)));
    // There is an upper bound too, and 1025 characters are over it.
    EXPECT_FALSE(CheckNewPassword(std::string(1025, 'x')));
}

TEST(Passwords, AreKeptAsArgon2idHashesThatOnlyTheirPasswordMatches) {
    const auto hash = HashPassword("correct horse battery");
    ASSERT_TRUE(hash) << hash.error().words;
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash->find("correct"), std::string::npos);
    // The same password hashed twice gives two texts, so equal hashes cannot show that two users
    // chose the same password. It also means that a password is checked with PasswordMatches,
    // never by comparing hashes.
    EXPECT_NE(*hash, *HashPassword("correct horse battery"));  // salted
    EXPECT_TRUE(PasswordMatches(*hash, "correct horse battery"));
    EXPECT_FALSE(PasswordMatches(*hash, "correct horse batterY"));
    // A hash that cannot be read is a plain no, not an error that the caller has to handle.
    EXPECT_FALSE(PasswordMatches("$argon2id$garbage", "x"));

    const std::vector<User> users{{"claire", Role::Valideur, *hash}};
    const auto who = Authenticate(users, "claire", "correct horse battery");
    ASSERT_TRUE(who);
    EXPECT_EQ(who->role, Role::Valideur);
    EXPECT_FALSE(Authenticate(users, "claire", "wrong"));
    // The right password under an unknown name gets nothing: the name must be found as well as the
    // password.
    EXPECT_FALSE(Authenticate(users, "nobody", "correct horse battery"));
}

TEST(UsersFile, LinesRoundTripAndOneBadLineRefusesTheFile) {
    const std::vector<User> users{{"claire", Role::Valideur, kHash}, {"paul", Role::Auteur, kHash}};
    // The second argument is the name that the errors begin with, as in "users:2:" below.
    const auto back = ParseUsers(FormatUsers(users), "users");
    ASSERT_TRUE(back) << back.error().words;
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].name, "paul");
    EXPECT_EQ((*back)[1].role, Role::Auteur);
    EXPECT_EQ((*back)[1].hash, kHash);
    // Blank lines are skipped, so a file made only of them is a list without users and not an
    // error.
    EXPECT_TRUE(ParseUsers("\n\n", "users")->empty());

    // Each text with the start of its error, which gives the number of the line at fault. Where
    // the first line is good and the second bad, no partial list comes back. A hash of the sister
    // variant argon2i is refused like a password left in clear.
    const std::pair<std::string, std::string> refused[] = {
        {"claire:valideur\n", "users:1: ligne attendue"},
        {"claire:valideur:" + kHash + "\nPaul:auteur:" + kHash + "\n",
         "users:2: nom d'utilisateur invalide"},
        {"claire:chef:" + kHash + "\n", "users:1: rôle inconnu"},
        {"claire:admin:motdepasse\n", "users:1: empreinte Argon2id attendue"},
        {"claire:admin:$argon2i$v=19$m=4096,t=3,p=1$x$y\n", "users:1: empreinte Argon2id attendue"},
        {"claire:admin:" + kHash + "\nclaire:lecture:" + kHash + "\n",
         "users:2: « claire » est en double"},
    };
    for (const auto& [text, error] : refused) {
        const auto r = ParseUsers(text, "users");
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().words.rfind(error, 0), 0u) << r.error().words;
    }
}

class UsersOnDisk : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = (dir.Path() / "office-users").string();
};

TEST_F(UsersOnDisk, AreWrittenWholeInMode0600AndReadBack) {
    // The second argument says whether the file may be missing: with true that gives an empty
    // list, with false an error.
    EXPECT_TRUE(ReadUsersFile(path, true)->empty());
    EXPECT_FALSE(ReadUsersFile(path, false));
    const std::vector<User> users{{"claire", Role::Admin, kHash}};
    ASSERT_TRUE(WriteUsersFile(path, users));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the bits of the file type, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::Slurp(path), "claire:admin:" + kHash + "\n");
    EXPECT_EQ(ReadUsersFile(path, false)->at(0).name, "claire");
    // Nothing left beside it: the temporary file became the file.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(UsersOnDisk, AreRefusedWhenOthersMayReadThemOrWhenNotAFile) {
    ASSERT_TRUE(WriteUsersFile(path, {{"claire", Role::Admin, kHash}}));
    // Each mode adds one right to 0600: reading for the group, reading for the others, writing for
    // the group. The mode itself is examined, so root, who could open the file anyway, gets the
    // same refusal.
    for (unsigned mode : {0640u, 0604u, 0620u}) {
        ::chmod(path.c_str(), mode);
        const auto r = ReadUsersFile(path, false);
        ASSERT_FALSE(r) << std::oct << mode;
        EXPECT_NE(r.error().words.find("chmod 600"), std::string::npos);
    }
    ::chmod(path.c_str(), 0600);
    std::filesystem::create_directory(dir.Path() / "folder");
    // With true only a missing file is forgiven; a folder standing at that path is still an error.
    EXPECT_FALSE(ReadUsersFile((dir.Path() / "folder").string(), true));
}

TEST_F(UsersOnDisk, AReplacementIsMode0600WhateverTheOldOneWas) {
    // The old file was left readable by someone; what replaces it is not.
    std::ofstream(path) << "claire:admin:" << kHash << "\n";
    ::chmod(path.c_str(), 0644);
    // The new file does not inherit 0644 from the one it replaces. Reading it back below would
    // fail if it did, as the mode is checked on every read.
    ASSERT_TRUE(WriteUsersFile(path, {{"paul", Role::Lecture, kHash}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadUsersFile(path, false)->at(0).name, "paul");
}

TEST_F(UsersOnDisk, AReplacementKeepsTheOwnerOfTheOldOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    // The service's own user reads the file; root edits it.
    ASSERT_TRUE(WriteUsersFile(path, {{"claire", Role::Admin, kHash}}));
    // Any id other than root's would do: the point is that the file no longer belongs to the user
    // who runs the next write.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // The replacement is a new file, which would belong to root who creates it. Without the old
    // owner given back, a service running as that user could no longer read a file in mode 0600.
    ASSERT_TRUE(WriteUsersFile(path, {{"paul", Role::Lecture, kHash}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST_F(UsersOnDisk, AFailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(WriteUsersFile(path, {{"claire", Role::Admin, kHash}}));
    // The folder "gone" is never created, so there is nowhere to write even a temporary file.
    const std::string missing = (dir.Path() / "gone" / "office-users").string();
    EXPECT_FALSE(WriteUsersFile(missing, {{"paul", Role::Lecture, kHash}}));
    if (::geteuid() != 0) {  // root writes through a read-only folder
        ::chmod(dir.Path().c_str(), 0500);
        // In a folder without the right to write, no file can be created or renamed. The right is
        // given back just after, before the old file is read.
        EXPECT_FALSE(WriteUsersFile(path, {{"paul", Role::Lecture, kHash}}));
        ::chmod(dir.Path().c_str(), 0700);
    }
    EXPECT_EQ(ReadUsersFile(path, false)->at(0).name, "claire");
}

TEST_F(UsersOnDisk, OneCommandAtATimeHoldsTheLock) {
    auto first = UsersFileLock::Take(path);
    ASSERT_TRUE(first) << first.error().words;
    // Another command waits, then takes it once the first lets go.
    std::optional<UsersFileLock> holder(std::move(*first));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.reset();
    });
    const auto t0 = std::chrono::steady_clock::now();
    // Waits here until the thread empties the holder. Both locks are taken in the same process, so
    // the lock holds between two takers and not only between two processes.
    auto second = UsersFileLock::Take(path);
    // Joined before the ASSERT: a failing ASSERT leaves the function, and destroying a thread not
    // yet joined would end the whole program.
    release.join();
    ASSERT_TRUE(second) << second.error().words;
    // Less than the 300 ms of the sleep, because the thread may have started it a little before t0
    // was read.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace totem::office
