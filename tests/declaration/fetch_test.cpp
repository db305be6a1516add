// The feed's download, from servers the test starts on 127.0.0.1: what it
// keeps, what it refuses, and that a failure leaves the last good file.
#include "declaration/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "declaration/source.h"
#include "feed_files.h"
#include "feed_server.h"
#include "tests/hosts_files.h"
#include "tests/silent_listener.h"

namespace totem::declaration {
namespace {

using namespace std::chrono;
using testing::FeedServer;
using testing::ReadFile;
using testing::TempDir;
using Reply = FeedServer;  // Reply::Ok(...) and the like

// The bytes look like the start of a zip only at first glance. FetchFeed is expected to store them
// as they come, since checking the content is left to LoadDeclaration, tested at the end.
const std::string kBody = "PK\x03\x04 not really a zip, but the fetch does not look";

// GoogleTest builds a new fixture for each test, so each one starts with its own m_dir. Dest() is
// also the name under which LoadDeclaration keeps its file in that directory.
class Fetch : public ::testing::Test {
protected:
    std::filesystem::path Dest() const { return m_dir.path() / "instantane.zip"; }
    // Has to run before a fetch that should fail, because ExpectOldKept compares the file with
    // this exact text.
    void KeepOld() const { testing::WriteFile(Dest(), "the last good feed"); }
    // The old file is still there, and no part file is left beside it.
    void ExpectOldKept() const {
        EXPECT_EQ(ReadFile(Dest()), "the last good feed");
        // The part file's name is spelled out here as Dest() plus ".part". If the suffix changes
        // in the fetch, it must change here too, or this check would look for a name nobody
        // writes.
        EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "instantane.zip.part"));
    }
    TempDir m_dir;
};

// An old file is put in place first, so a success has to replace what is there and not merely
// create a file.
TEST_F(Fetch, TheFileAsServed) {
    KeepOld();
    // Reply is an alias of FeedServer in this file, so the type of an answer has to be written
    // FeedServer::Reply.
    FeedServer server([](const std::string& target) -> FeedServer::Reply {
        if (target == "/feed")
            return [] {
                // Built in a lambda called on the spot, because the header has to be added to the
                // reply after Ok() has made it.
                auto r = Reply::Ok(kBody);
                r.headers.emplace_back("Last-Modified", "Thu, 24 Dec 2026 06:00:00 GMT");
                return r;
            }();
        return Reply::Status(404, "absent");
    });
    const auto got = FetchFeed(server.Url("/feed"), Dest());
    ASSERT_TRUE(got) << got.error().words;
    EXPECT_EQ(ReadFile(Dest()), kBody);
    // Counts the body alone, without the headers.
    EXPECT_EQ(got->bytes, kBody.size());
    // The header's text comes back as the server wrote it, not parsed into a time.
    EXPECT_EQ(got->lastModified, "Thu, 24 Dec 2026 06:00:00 GMT");

    // Chunked, as a server that does not know the size sends it.
    FeedServer chunked([](const std::string&) { return Reply::Ok(kBody, true); });
    ASSERT_TRUE(FetchFeed(chunked.Url("/"), Dest()));
    EXPECT_EQ(ReadFile(Dest()), kBody);
}

TEST_F(Fetch, RedirectionsWithinBounds) {
    // The target includes the query, so "/new?v=2" only matches if the fetch carries the query of
    // the Location over. That Location has no host either: it must be resolved against the server
    // that sent it.
    FeedServer server([](const std::string& target) -> FeedServer::Reply {
        if (target == "/old") return Reply::Redirect(301, "/new?v=2");
        if (target == "/new?v=2") return Reply::Ok(kBody);
        if (target == "/loop") return Reply::Redirect(302, "/loop");
        if (target == "/elsewhere") return Reply::Redirect(302, "ftp://127.0.0.1/f");
        return Reply::Status(404);
    });
    const auto got = FetchFeed(server.Url("/old"), Dest());
    ASSERT_TRUE(got) << got.error().words;
    // The result gives the address that finally answered, in absolute form, not the one asked for.
    EXPECT_EQ(got->url, server.Url("/new?v=2"));
    EXPECT_EQ(ReadFile(Dest()), kBody);

    KeepOld();
    // "/loop" points to itself and ends only through a limit on redirections; "/elsewhere" leaves
    // HTTP. An ftp address reached this way is Code::Redirect, whereas the same scheme given
    // directly is Code::BadUrl in the next test. One KeepOld() serves both rounds, since the first
    // must leave the file as it was.
    for (const char* target : {"/loop", "/elsewhere"}) {
        const auto refused = FetchFeed(server.Url(target), Dest());
        ASSERT_FALSE(refused) << target;
        EXPECT_EQ(refused.error().code, Code::Redirect) << refused.error().words;
        ExpectOldKept();
    }
}

TEST_F(Fetch, RefusalsLeaveTheLastGoodFile) {
    // Atomic because the handler counts while this thread is inside FetchFeed. It is declared
    // before the server so that it outlives the handler, which holds a reference to it.
    std::atomic<int> requests = 0;
    FeedServer server([&](const std::string& target) -> FeedServer::Reply {
        ++requests;
        if (target == "/missing") return Reply::Status(404, "Not here");
        if (target == "/big") return Reply::Ok(std::string(5000, 'x'));
        // A chunked answer announces no total size, so the bound of 1000 has to be applied to the
        // bytes as they arrive.
        if (target == "/big-chunked") return Reply::Ok(std::string(5000, 'x'), true);
        // The body is over the bound as well, yet the expected code is HttpStatus: the status
        // decides before the size does.
        if (target == "/error-page") return Reply::Status(503, std::string(5000, 'x'));
        return Reply::Stall();  // stalls
    });
    FetchOptions small;
    small.maxBytes = 1000;
    // Short, so that the stalled case ends quickly; the other cases run under the same limit.
    small.timeout = milliseconds(500);
    struct Case {
        std::string url;
        Code code;
    };
    // The last address has the right port and is wrong only by the space in its path. If it were
    // sent all the same, the server would count it.
    const std::vector<Case> cases{
        {server.Url("/missing"), Code::HttpStatus},
        {server.Url("/error-page"), Code::HttpStatus},
        {server.Url("/big"), Code::TooLarge},
        {server.Url("/big-chunked"), Code::TooLarge},
        {server.Url("/stall"), Code::Timeout},
        {"ftp://127.0.0.1/feed", Code::BadUrl},
        {"http://127.0.0.1:" + std::to_string(server.port()) + "/a b", Code::BadUrl},
    };
    for (const Case& c : cases) {
        KeepOld();
        const auto start = steady_clock::now();
        const auto got = FetchFeed(c.url, Dest(), small);
        ASSERT_FALSE(got) << c.url;
        // Comparing the names makes a failure print "timeout" or "too_large" instead of a bare
        // enum value.
        EXPECT_EQ(CodeName(got.error().code), std::string(CodeName(c.code)))
            << c.url << ": " << got.error().words;
        // A bound of the protocol, with room for a loaded machine.
        EXPECT_LT(steady_clock::now() - start, seconds(10)) << c.url;
        ExpectOldKept();
    }
    // Five of the seven cases reach the server, once each. The two BadUrl cases must be refused
    // before any request, and a failure must not be tried again.
    EXPECT_EQ(requests, 5);
}

// The agent stops while the server stalls: the download ends at once, not
// at its time-out.
TEST_F(Fetch, AStopEndsADownloadThatStalls) {
    FeedServer server([](const std::string&) { return Reply::Stall(); });
    std::atomic<bool> stop = false;
    FetchOptions o;
    // The fetch has to call this while it waits, as the server never sends anything that would
    // wake it. The lambda refers to stop, which therefore has to live as long as the options are
    // used.
    o.interrupted = [&] { return stop.load(); };
    std::thread stopper([&] {
        // Leaves the download time to start, so that the stop arrives in the middle of it.
        std::this_thread::sleep_for(milliseconds(200));
        stop = true;
    });
    KeepOld();
    const auto start = steady_clock::now();
    const auto got = FetchFeed(server.Url("/stall"), Dest(), o);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable would end the whole program.
    stopper.join();
    ASSERT_FALSE(got);
    // A stop shares its code with a real time-out; only the words tell the two apart, hence the
    // check that follows.
    EXPECT_EQ(got.error().code, Code::Timeout);
    EXPECT_NE(got.error().words.find("interrompu"), std::string::npos) << got.error().words;
    // The whole download may take 60 s; a stop is seen within a slice.
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    ExpectOldKept();
}

TEST_F(Fetch, NoServerThere) {
    // The port is taken from a server that is destroyed at the end of the block, so the number is
    // valid but nobody listens on it any more.
    unsigned short port;
    {
        FeedServer gone([](const std::string&) { return Reply::Ok(""); });
        port = gone.port();
    }
    const auto got = FetchFeed("http://127.0.0.1:" + std::to_string(port) + "/", Dest());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::Connect) << got.error().words;
}

// "localhost" as users' machines resolve it: ::1 first, the server on
// 127.0.0.1 only. An address that never answers gives way to the next, and
// when none answers the error names them all.
TEST_F(Fetch, EachAddressOfTheNameInTurn) {
    for (const auto& h : totem::testing::kHostsFiles) {
        SCOPED_TRACE(h.name);
        // The body reports through the string it returns, not through GoogleTest's macros: it
        // stays empty when all went well, and each failure adds its words to it.
        totem::testing::InHosts(m_dir.path().string(), h.text, [&]() -> std::string {
            std::string failures;
            unsigned short nobody;
            {
                FeedServer gone([](const std::string&) { return Reply::Ok(""); });
                nobody = gone.port();
            }
            const auto none = FetchFeed("http://localhost:" + std::to_string(nobody) + "/", Dest());
            if (none || none.error().words.find("(adresses essayées : ::1, 127.0.0.1)") ==
                            std::string::npos)
                failures += "personne : " + (none ? std::string("réussi") : none.error().words);

            FeedServer server([](const std::string&) { return Reply::Ok(kBody); });
            // Takes the same port as the server but on ::1, so the server has to exist first. The
            // name's first address then stays silent and only the second can deliver the file.
            totem::testing::SilentListener silent(
                totem::testing::SilentListener::Address::V6, server.port(), true);
            // Without the silent listener the change of address would not be exercised, so this
            // counts as a failure.
            if (!silent.Ok()) return failures + "[::1] muet impossible";
            const auto got = FetchFeed("http://localhost:" + std::to_string(server.port()) + "/",
                                       Dest(), FetchOptions{});
            if (!got) failures += got.error().words;
            else if (ReadFile(Dest()) != kBody) failures += "pas le fichier servi";
            return failures;
        });
    }
}

// Certificates made for this test: one for 127.0.0.1, one for another name.
class FetchTls : public Fetch {
protected:
    // The certificates are made once for the whole suite and shared through s_dir, which must
    // exist before MakeCertificate builds its paths from it.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        MakeCertificate("good", "IP:127.0.0.1");
        MakeCertificate("other", "DNS:autre.example");
    }
    static void TearDownTestSuite() { delete s_dir; }
    // With -x509 the certificate is signed by its own key, and -nodes leaves that key without a
    // passphrase. The name serves both as the subject and as the base of the two files, name.pem
    // and name.key; san takes openssl's form, "IP:" or "DNS:" and a value.
    static void MakeCertificate(const std::string& name, const std::string& san) {
        const std::string base = (s_dir->path() / name).string();
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=" +
            name + " -addext subjectAltName=" + san + " -keyout " + base + ".key -out " + base +
            ".pem 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static FeedServer::Tls Files(const std::string& name) {
        const std::string base = (s_dir->path() / name).string();
        return {base + ".pem", base + ".key"};
    }
    // A self-signed certificate is its own authority, so the file the server presents is also the
    // one a client can trust.
    static std::string Ca(const std::string& name) { return Files(name).certFile; }
    static TempDir* s_dir;
};
TempDir* FetchTls::s_dir = nullptr;

TEST_F(FetchTls, TheServersCertificateIsChecked) {
    const auto route = [](const std::string& target) -> FeedServer::Reply {
        // The expected code is Redirect, not Connect: the step from https to http must be refused
        // before port 1 is tried.
        if (target == "/down") return Reply::Redirect(302, "http://127.0.0.1:1/feed");
        return Reply::Ok(kBody);
    };
    FeedServer good(route, Files("good"));
    FeedServer other(route, Files("other"));

    // The same server with the right authority succeeds, so the refusals below come from what each
    // case changes.
    FetchOptions trusting;
    trusting.caFile = Ca("good");
    const auto got = FetchFeed(good.Url("/feed"), Dest(), trusting);
    ASSERT_TRUE(got) << got.error().words;
    EXPECT_EQ(ReadFile(Dest()), kBody);

    struct Case {
        const char* name;
        std::string url;
        std::string caFile;
        Code code;
    };
    const std::vector<Case> cases{
        {"signed by no one we trust", good.Url("/feed"), Ca("other"), Code::Tls},
        {"not among the system's authorities", good.Url("/feed"), "", Code::Tls},
        {"trusted, but for another name", other.Url("/feed"), Ca("other"), Code::Tls},
        {"an authorities file that is not there", good.Url("/feed"),
         (m_dir.path() / "absent.pem").string(), Code::Tls},
        {"from https down to http", good.Url("/down"), Ca("good"), Code::Redirect},
    };
    for (const Case& c : cases) {
        KeepOld();
        FetchOptions options;
        options.caFile = c.caFile;
        const auto refused = FetchFeed(c.url, Dest(), options);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(CodeName(refused.error().code), std::string(CodeName(c.code)))
            << c.name << ": " << refused.error().words;
        ExpectOldKept();
    }
}

// The whole way the poller takes: the feed served over HTTP, read, kept.
TEST_F(Fetch, TheDeclarationFromItsSource) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<pdv_liste><pdv id=\"42\">"
        "<prix nom=\"Gazole\" id=\"1\" maj=\"2026-12-24 06:00:00\" valeur=\"1.739\"/>"
        "</pdv></pdv_liste>\n";
    // Stored under another name than the kept file, so that finding instantane.zip later proves
    // the download wrote it.
    const auto zipFile = m_dir.path() / "served.zip";
    testing::WriteZip(zipFile, {{"instantane.xml", xml}});
    const std::string zip = ReadFile(zipFile);
    FeedServer server([&](const std::string& target) -> FeedServer::Reply {
        if (target == "/instantane") return Reply::Ok(zip);
        return Reply::Ok("<html>maintenance</html>");  // 200, and not the feed
    });
    DeclarationSettings settings;
    settings.pdvId = "42";
    settings.source = server.Url("/instantane");
    const auto got = LoadDeclaration(settings, m_dir.path());
    ASSERT_TRUE(got) << got.error().words;
    // The feed's "1.739" euros become 1739 thousandths.
    EXPECT_EQ(got->Price(Fuel::Gazole)->value, 1739);
    const auto kept = m_dir.path() / "instantane.zip";
    EXPECT_EQ(ReadFile(kept), zip);

    // A page that is no feed is refused, and the last good file stays.
    settings.source = server.Url("/maintenance");
    // The transfer itself succeeds with a 200, so it is the check of the content that refuses. The
    // kept file may be replaced only after that check, and the new download must not stay behind.
    const auto refused = LoadDeclaration(settings, m_dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(CodeName(refused.error().code), std::string("not_zip")) << refused.error().words;
    EXPECT_EQ(ReadFile(kept), zip);
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "instantane.new.zip"));

    // Over the feed's size bound, the download itself stops.
    FeedLimits small;
    // One byte less than the archive that has just loaded, the smallest excess there is.
    small.maxPackedBytes = zip.size() - 1;
    settings.source = server.Url("/instantane");
    const auto big = LoadDeclaration(settings, m_dir.path(), {}, small);
    ASSERT_FALSE(big);
    EXPECT_EQ(CodeName(big.error().code), std::string("too_large")) << big.error().words;

    // A file is read where it is.
    settings.source = zipFile.string();
    // The file holds only station 42. Getting no_station for 41 shows that the archive was opened
    // and read through, not refused earlier.
    settings.pdvId = "41";
    const auto absent = LoadDeclaration(settings, m_dir.path());
    ASSERT_FALSE(absent);
    EXPECT_EQ(CodeName(absent.error().code), std::string("no_station"));
}

}  // namespace
}  // namespace totem::declaration
