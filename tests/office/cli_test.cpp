// totem-office run as a person and a script run it: users added with the
// password from a descriptor or asked on a terminal with echo off, the
// audit read back, and the refusals with their exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "facts_fixture.h"
#include "office/store.h"
#include "office/users_file.h"
#include "tests/run_tool.h"

namespace totem::office {
namespace {

using testing::RunTool;
using testing::Slurp;
using testing::ToolRun;

// The mode is set again with fchmod because open applies its mode only to a file it creates, and
// then minus the umask. With a umask of 077, a file asked for with 0644 would come out 0600, and
// the test of a users file others can read would test nothing.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

// Runs totem-office with `input` on its standard input.
ToolRun Office(const std::vector<std::string>& args, const std::string& input = "",
               const std::vector<std::string>& env = {}) {
    // The three streams go through files rather than pipes, so the child never blocks on a full
    // pipe and the parent needs no reading loop. Keeping output and errors apart also lets the
    // tests check that a refusal leaves standard output empty.
    testing::TempDir dir;
    const auto in = dir.Path() / "in", out = dir.Path() / "out", err = dir.Path() / "err";
    WriteText(in, input);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child meets end of file right after `input`, so a tool that reads more than it was given
    // goes on instead of hanging. An empty `input` is an immediate end of file.
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // setsid: no controlling terminal, as under cron or systemd.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // `all` is complete before pointers into it are taken: growing the vector afterwards could
    // move the strings and leave argv dangling. The same order holds for `envText` and `envp`
    // below. Both pointer arrays must end in a null pointer.
    std::vector<std::string> all{TOTEM_OFFICE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The caller's variables go in front of the inherited ones, because getenv commonly returns
    // the first match. A TZ=Europe/Paris given here therefore wins over a TZ already set where the
    // tests run.
    std::vector<std::string> envText(env);
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ToolRun r;
    // posix_spawn returns an error number, 0 meaning success. When it fails there is no child to
    // wait for, and `status` keeps the value ToolRun starts with.
    if (posix_spawn(&pid, TOTEM_OFFICE, &files, &attr, argv.data(), envp.data()) == 0) {
        int ws = 0;
        waitpid(pid, &ws, 0);
        // A child ended by a signal has no exit code. It counts as -1, which can't match the 0, 1
        // or 2 the tests expect.
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // The files are read only after waitpid has returned, when the child can write nothing more to
    // them.
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and a
// users file that doesn't exist until the test or the tool writes it.
class OfficeCli : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Members are initialised in the order they are declared, so `dir` has to stay above `users`,
    // whose path is built from it.
    std::string users = (dir.Path() / "office-users").string();
    // The option goes after the caller's arguments, on a copy of them. With no arguments at all,
    // the tool is given an option and no command, which is one of the refused cases below.
    std::vector<std::string> With(std::vector<std::string> args) {
        args.push_back("--users-file");
        args.push_back(users);
        return args;
    }
};

// The password is read from descriptor 0, the `input` of Office. The line end that closes claire's
// is not part of it, since she is authenticated below without it; paul's comes with none and is
// taken up to the end of the input.
TEST_F(OfficeCli, ManagesUsersFromAScript) {
    auto r = Office(With({"user", "add", "claire", "--role", "valideur", "--password-fd", "0"}),
                    "un mot de passe solide\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "utilisateur « claire » ajouté (valideur)\n");
    // Options before the name as well as after it.
    r = Office(With({"user", "add", "--role=auteur", "--password-fd=0", "paul"}),
               "celui de paul, assez long");  // no line end: the whole input
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(users.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. The tool itself created the file in the first
    // run, so these permissions are its own choice and not the test's.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = Slurp(users);
    // The word comes from claire's password: finding it would mean that the file holds the
    // password in clear.
    EXPECT_EQ(text.find("solide"), std::string::npos);

    auto file = ReadUsersFile(users, false);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 2u);
    EXPECT_TRUE(Authenticate(*file, "paul", "celui de paul, assez long"));
    EXPECT_TRUE(Authenticate(*file, "claire", "un mot de passe solide"));

    r = Office(With({"user", "list"}));
    ASSERT_EQ(r.status, 0);
    // Names are padded to the longest one plus two spaces, here 6 + 2 = 8 columns for claire, so
    // paul is followed by four spaces.
    EXPECT_EQ(r.out, "NOM     RÔLE\nclaire  valideur\npaul    auteur\n");

    r = Office(With({"user", "passwd", "paul", "--password-fd", "0"}), "un tout nouveau secret\n");
    ASSERT_EQ(r.status, 0) << r.err;
    file = ReadUsersFile(users, false);
    // Both halves matter: the old password must stop working and the new one must start, which
    // shows that the entry was replaced and not added to.
    EXPECT_FALSE(Authenticate(*file, "paul", "celui de paul, assez long"));
    EXPECT_TRUE(Authenticate(*file, "paul", "un tout nouveau secret"));

    r = Office(With({"user", "remove", "claire"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadUsersFile(users, false)->size(), 1u);
}

// One refused command line. `args` goes through With, `input` is the standard input, `says` is a
// piece of the expected error text, and `name` becomes the end of the test's name.
struct RefusedRun {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedRun. Without it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RefusedRun& c, std::ostream* os) { *os << c.name; }

class RefusedRuns : public OfficeCli, public ::testing::WithParamInterface<RefusedRun> {};

TEST_P(RefusedRuns, ChangeNothingAndSayWhy) {
    const std::string before = "claire:admin:$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\n";
    // The default mode 0600 matters: with a file that others can read, the tool would stop on the
    // permissions with status 1 before it reached the refusal under test. The content is compared
    // byte for byte at the end, so even a rewrite that kept the same user would show if it changed
    // the text.
    WriteText(users, before);
    const auto r = Office(With(GetParam().args), GetParam().input);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(users), before);
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Each case has one thing wrong, so that its message can't come from another check: AlreadyThere,
// for instance, gives a password that is long enough. UnknownRole and BadName give no descriptor
// and have no terminal, so they also show that the role and the name are judged before a password
// is asked for. The names must be unique and made of letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRuns,
    ::testing::Values(
        RefusedRun{"ShortPassword",
                   {"user", "add", "paul", "--role", "auteur", "--password-fd", "0"},
                   "court\n",
                   "trop court"},
        RefusedRun{"NoRole", {"user", "add", "paul", "--password-fd", "0"}, "", "--role manquant"},
        RefusedRun{
            "UnknownRole", {"user", "add", "paul", "--role", "chef"}, "", "n'est pas un rôle"},
        RefusedRun{"BadName",
                   {"user", "add", "Paul", "--role", "auteur"},
                   "",
                   "nom d'utilisateur invalide"},
        RefusedRun{"AlreadyThere",
                   {"user", "add", "claire", "--role", "lecture", "--password-fd", "0"},
                   "un mot de passe solide\n",
                   "existe déjà"},
        RefusedRun{"UnknownUser", {"user", "remove", "paul"}, "", "pas d'utilisateur « paul »"},
        RefusedRun{"NoTerminal", {"user", "passwd", "claire"}, "", "pas de terminal"},
        RefusedRun{"OptionOfAnotherCommand",
                   {"user", "list", "--csv"},
                   "",
                   "--csv : option de la commande audit"},
        RefusedRun{"TwoNames", {"user", "remove", "claire", "paul"}, "", "argument en trop"},
        RefusedRun{"NoName", {"user", "remove"}, "", "user remove : nom d'utilisateur manquant"},
        RefusedRun{"UnknownCommand", {"users", "list"}, "", "commande inconnue : « users »"},
        RefusedRun{"UsersFileWithoutCommand", {}, "", "--users-file : option de la commande user"},
        RefusedRun{"BadDescriptor",
                   {"user", "passwd", "claire", "--password-fd", "x"},
                   "",
                   "n'est pas un descripteur"}),
    [](const auto& info) { return info.param.name; });

// With is left out on purpose here: a lone --users-file gets a different refusal, the one in the
// UsersFileWithoutCommand case.
TEST_F(OfficeCli, AsksForACommand) {
    const auto r = Office({});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("commande manquante"), std::string::npos) << r.err;
}

TEST_F(OfficeCli, RefusesAUsersFileOthersCanRead) {
    WriteText(users, "", 0644);
    const auto r = Office(With({"user", "list"}));
    // The command line is correct and the state of the file is not, hence 1 here, where a refused
    // command line gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;
}

// Reads what the terminal shows until `text` appears; false after 20 s.
bool ReadUntil(int master, const std::string& text, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The search covers everything gathered in `seen`, so a text cut between two reads is still
    // found. It also means that text from an earlier call counts: successive calls must wait for
    // different words.
    while (seen.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{master, POLLIN, 0};
        // The short wait of 100 ms brings the loop back to the deadline check even when the
        // terminal stays silent. An interrupted poll is simply tried again.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        // On Linux, reading the master fails once no process holds the slave side any more, so a
        // tool that quits early ends the wait at once instead of after 20 s.
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// totem-office with a terminal of its own, its controlling one.
pid_t OnTerminal(const std::vector<std::string>& args, int& master) {
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    const pid_t pid = ::fork();
    // The order counts: only a session leader without a controlling terminal can take one, so
    // setsid comes before TIOCSCTTY. If the tool can't be executed, the child leaves with 127 and
    // never returns into the test program.
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        std::vector<std::string> all{TOTEM_OFFICE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(TOTEM_OFFICE, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    // The parent has closed its copy of the slave side, otherwise the master would never report
    // that the tool is gone. The caller now owns `master` and must reap the child with Exit.
    return pid;
}

int Exit(pid_t pid) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST_F(OfficeCli, AsksTwiceOnTheTerminalWithoutEcho) {
    int master = -1;
    const pid_t pid = OnTerminal(With({"user", "add", "lea", "--role", "lecture"}), master);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, "Mot de passe de lea : ", seen)) << seen;
    // The answer is sent only once the prompt is visible, because the terminal echoes whatever
    // arrives while echo is still on. The 17 bytes include the line end, without which the tool's
    // read would not complete.
    ASSERT_EQ(::write(master, "pas vu a l'ecran\n", 17), 17);
    ASSERT_TRUE(ReadUntil(master, "une seconde fois : ", seen)) << seen;
    ASSERT_EQ(::write(master, "pas vu a l'ecran\n", 17), 17);
    ASSERT_TRUE(ReadUntil(master, "ajouté (lecture)", seen)) << seen;
    EXPECT_EQ(Exit(pid), 0);
    ::close(master);
    // `seen` holds everything shown from the first prompt to the final message, so this covers
    // both entries.
    EXPECT_EQ(seen.find("pas vu"), std::string::npos) << seen;
    EXPECT_TRUE(Authenticate(*ReadUsersFile(users, false), "lea", "pas vu a l'ecran"));
}

TEST_F(OfficeCli, RefusesTwoPasswordsThatDiffer) {
    int master = -1;
    const pid_t pid = OnTerminal(With({"user", "add", "lea", "--role", "lecture"}), master);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, "Mot de passe de lea : ", seen)) << seen;
    ASSERT_EQ(::write(master, "premier essai long\n", 19), 19);
    ASSERT_TRUE(ReadUntil(master, "une seconde fois : ", seen)) << seen;
    ASSERT_EQ(::write(master, "second essai long\n", 18), 18);
    ASSERT_TRUE(ReadUntil(master, "diffèrent", seen)) << seen;
    EXPECT_EQ(Exit(pid), 2);
    ::close(master);
    // No user existed before, so an empty list shows that the refused add left nothing behind.
    EXPECT_TRUE(ReadUsersFile(users, true)->empty());
}

TEST_F(OfficeCli, ReadsTheAuditInLocalTimeOrAsCsv) {
    {
        // The inner block destroys the store before the tool opens the same database.
        auto store = Store::Open((dir.Path() / "office.sqlite").string());
        ASSERT_TRUE(store);
        const Instant t = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z
        ASSERT_TRUE((*store)->RecordStatus("st-1", Presence::Online, t - std::chrono::hours(48)));
        const DisplayReport applied = KeptReport({"totem",
                                                  "v1",
                                                  SetProgress::Applied,
                                                  std::nullopt,
                                                  {},
                                                  {},
                                                  "l'afficheur a accepté les prix",
                                                  t - std::chrono::hours(47),
                                                  ""});
        ASSERT_TRUE((*store)->RecordReport("st-1", applied));
        ASSERT_TRUE((*store)->AddProposal(
            {"paul", "totem", SetOf({"1,899", "", "", "", "", ""}), "st-1", {"st-1"}, true}, t));
    }
    const std::vector<std::string> paris{"TZ=Europe/Paris"};
    const std::string stateDir = dir.Path().string();
    auto r = Office({"audit", "--state-dir", stateDir}, "", paris);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("22/12/2026 07:00:00  -            présence"), std::string::npos) << r.out;
    // The details in French, never the codes the store keeps.
    EXPECT_NE(r.out.find("en ligne"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("affiché : l'afficheur a accepté les prix"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("online"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("applied"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("24/12/2026 07:00:00  paul         proposition  1            -        "
                         "totem      SP98 1,899"),
              std::string::npos)
        << r.out;

    r = Office({"audit", "--state-dir", stateDir, "--since", "2026-12-24", "--csv"}, "", paris);
    ASSERT_EQ(r.status, 0) << r.err;
    // The CSV keeps the codes, such as `proposal`, so a status line would show as `status`. Its
    // absence proves that --since dropped the 22nd.
    EXPECT_EQ(r.out.find("status"), std::string::npos);
    EXPECT_NE(r.out.find("2026-12-24T06:00:00.000Z,2026-12-24T07:00:00+01:00,paul,proposal,1,"),
              std::string::npos)
        << r.out;

    // The chain walked, then broken as whoever holds the file could.
    r = Office({"audit", "--state-dir", stateDir, "--check"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chaîne intacte : 3 lignes, chaînées depuis la ligne 1\n");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.Path() / "office.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "DROP TRIGGER audit_no_update; "
                               "UPDATE audit SET user = 'pierre' WHERE action = 'proposal'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    r = Office({"audit", "--state-dir", stateDir, "--check"});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can only match at the start, so this tests how the output begins.
    EXPECT_EQ(r.out.rfind("chaîne rompue à la ligne 3", 0), 0u) << r.out;  // the proposal

    r = Office({"audit", "--state-dir", (dir.Path() / "none").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pas de registre"), std::string::npos);
    r = Office({"audit", "--since", "hier"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(OfficeCli, ReadsItsSettingsFile) {
    const std::string config = (dir.Path() / "office.toml").string();
    // No --users-file is passed in this test: marc can reach `users` only through the settings
    // file.
    WriteText(config, "[office]\nusers_file = \"" + users + "\"\n");
    auto r =
        Office({"user", "add", "marc", "--role", "admin", "--password-fd", "0", "--config", config},
               "le mot de passe de marc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadUsersFile(users, false)->at(0).name, "marc");
    // This replaces the whole file. Listing users needs no network address, yet the command is
    // refused: the settings are judged as a whole, whatever the command uses of them.
    WriteText(config, "[office]\nlisten = \"0.0.0.0:8431\"\n");
    r = Office({"user", "list", "--config", config});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("refus d'écouter en clair"), std::string::npos) << r.err;
    // A settings file that is named but absent is an error, not a reason to fall back on defaults.
    r = Office({"user", "list", "--config", (dir.Path() / "absent.toml").string()});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace totem::office
