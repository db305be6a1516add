// The webhook against a small receiver of the test's own on a loopback
// port: every message signed, retried until it is taken, dropped when it
// is refused, and a stop that does not wait for a receiver that hangs.
#include "office/webhook.h"

#include <gtest/gtest.h>

#include <thread>

#include "receiver.h"
#include "tests/hosts_files.h"
#include "tests/silent_listener.h"
#include "tests/ports_home.h"

namespace totem::office {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<WebhookSender> Sender(const std::string& url,
                                      std::vector<std::string>* log = nullptr,
                                      std::mutex* logMutex = nullptr) {
    auto s = WebhookSender::Create(url, testing::Receiver::kSecret, [=](const std::string& line) {
        if (log == nullptr) return;
        std::lock_guard lock(*logMutex);
        log->push_back(line);
    });
    EXPECT_TRUE(s) << (s ? "" : s.error().words);
    return s ? std::move(*s) : nullptr;
}

TEST(Webhook, PostsSignedMessagesInOrder) {
    testing::Receiver receiver({200});
    auto sender = Sender(receiver.Url());
    ASSERT_TRUE(sender);
    sender->Send(R"({"n":1})");
    sender->Send(R"({"n":2})");
    ASSERT_TRUE(sender->WaitIdle(20s));
    const auto got = receiver.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].body, R"({"n":1})");
    EXPECT_EQ(got[1].body, R"({"n":2})");
    EXPECT_TRUE(got[0].signedOk);
    EXPECT_TRUE(got[1].signedOk);
    EXPECT_EQ(got[0].contentType, "application/json");
    EXPECT_NE(got[0].delivery, got[1].delivery);
    EXPECT_EQ(sender->Counts().delivered, 2u);
}

// "localhost" as users' machines resolve it (::1 first), the receiver on
// 127.0.0.1 only, and ::1 never answering: the next address is tried
// after the connect wait.
TEST(Webhook, EachAddressOfTheNameInTurn) {
    for (const auto& h : totem::testing::kHostsFiles) {
        SCOPED_TRACE(h.name);
        totem::testing::TempDir dir;
        totem::testing::InHosts(dir.Path().string(), h.text, []() -> std::string {
            testing::Receiver receiver({200});
            const std::string url = receiver.Url();
            const auto port = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);
            totem::testing::SilentListener silent(
                totem::testing::SilentListener::Address::V6, std::stoi(port), true);
            if (!silent.Ok()) return "[::1] muet impossible";
            auto sender = Sender("http://localhost:" + port + "/hook");
            if (!sender) return "pas d'envoyeur";
            sender->Send(R"({"n":1})");
            if (!sender->WaitIdle(30s) || receiver.Received().size() != 1)
                return "rien reçu par localhost";
            return {};
        });
    }
}

TEST(Webhook, TriesAgainUntilTakenWithTheSameDeliveryId) {
    // 1 s then 2 s between the tries: within the test's bounds.
    testing::Receiver receiver({503, 500, 200});
    std::vector<std::string> log;
    std::mutex logMutex;
    auto sender = Sender(receiver.Url(), &log, &logMutex);
    sender->Send(R"({"alerts":[]})");
    ASSERT_TRUE(sender->WaitIdle(30s));
    const auto got = receiver.Received();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& g : got) {
        EXPECT_TRUE(g.signedOk);
        EXPECT_EQ(g.delivery, got[0].delivery);
    }
    const auto c = sender->Counts();
    EXPECT_EQ(c.delivered, 1u);
    EXPECT_EQ(c.attempts, 3u);
    std::lock_guard lock(logMutex);
    // One line when it starts failing, one when it passes again.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("HTTP 503"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("de nouveau"), std::string::npos) << log[1];
}

TEST(Webhook, DropsWhatTheReceiverRefusesAndGoesOn) {
    testing::Receiver receiver({400, 200});
    auto sender = Sender(receiver.Url());
    sender->Send("refused");
    sender->Send("taken");
    ASSERT_TRUE(sender->WaitIdle(20s));
    const auto got = receiver.Received();
    ASSERT_EQ(got.size(), 2u);  // no second try for the refused one
    EXPECT_EQ(got[1].body, "taken");
    EXPECT_EQ(sender->Counts().failed, 1u);
    EXPECT_EQ(sender->Counts().delivered, 1u);
}

TEST(Webhook, KeepsTryingAReceiverThatIsNotThereYet) {
    int port = 0;
    {
        testing::Receiver gone({200});  // a port that nobody holds once it is gone
        port = std::stoi(gone.Url().substr(gone.Url().rfind(':') + 1));
    }
    auto sender = Sender("http://127.0.0.1:" + std::to_string(port) + "/hook");
    sender->Send("early");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sender->Counts().delivered, 0u);
    EXPECT_GE(sender->Counts().attempts, 1u);
    EXPECT_EQ(sender->Counts().queued, 1u);
}

TEST(Webhook, StopsWithoutWaitingForAReceiverThatHangs) {
    testing::Receiver receiver({200}, true);
    auto sender = Sender(receiver.Url());
    sender->Send("slow");
    std::this_thread::sleep_for(300ms);  // the request is in flight
    const auto t0 = std::chrono::steady_clock::now();
    sender->Stop();
    // The client's read time-out is 10 s; the stop cuts it far shorter.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST(Webhook, RefusesAnAddressOrASecretItCannotUse) {
    EXPECT_FALSE(WebhookSender::Create("mailto:x@example.fr", "s", nullptr));
    EXPECT_FALSE(WebhookSender::Create("http://127.0.0.1:9/", "", nullptr));
}

}  // namespace
}  // namespace totem::office
