/*
 * Queues message bodies and posts them from a single worker thread. Send appends under mutex_ and
 * wakes Run, which copies the front message, posts it with the lock released, then locks again to
 * record the result. A message leaves the front when delivered or given up; otherwise it stays
 * there until nextTry_, so later ones do not overtake it. Queue, flags and counts are shared under
 * mutex_, and changed_ signals their changes both to the worker and to WaitIdle. The worker uses
 * the object through a bare pointer, so the destructor stops and joins it first.
 */
#include "office/webhook.h"

#include <sodium.h>

namespace totem::office {
namespace {

using Clock = std::chrono::steady_clock;

// 16 random bytes written as 32 hex digits; the buffer has one more place for the closing zero
// that sodium_bin2hex writes. Needs sodium_init to have run, which Create sees to before a sender
// exists.
std::string NewDeliveryId() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string Outcome(int status) {
    return status == 0 ? std::string("pas de réponse") : "réponse HTTP " + std::to_string(status);
}

}  // namespace

Result<std::unique_ptr<WebhookSender>> WebhookSender::Create(const std::string& url,
                                                             std::string secret, Log log) {
    auto parsed = ParseHttpUrl(url);
    if (!parsed) return tl::unexpected(parsed.error());
    if (secret.empty()) return Fail(Code::Refused, "le secret du webhook est vide");
    // A negative result is the only failure: sodium_init gives 1 when the library was already
    // started, which is fine here.
    if (sodium_init() < 0) return Fail(Code::Failed, "libsodium ne démarre pas");
    auto client = http::Client::Create("destinataire du webhook", "");
    if (!client) return Fail(Code::Failed, client.error().words);
    std::unique_ptr<WebhookSender> s(
        new WebhookSender(*parsed, std::move(*client), std::move(secret), std::move(log)));
    // Started only after the constructor is done, so Run finds its members ready. The object sits
    // on the heap behind the unique_ptr, so the captured address stays valid when the pointer is
    // moved to the caller.
    s->thread_ = std::thread([p = s.get()] { p->Run(); });
    return s;
}

WebhookSender::WebhookSender(HttpUrl url, http::Client client, std::string secret, Log log)
    : url_(std::move(url)),
      client_(std::move(client)),
      secret_(std::move(secret)),
      log_(std::move(log)) {}

WebhookSender::~WebhookSender() {
    Stop();
    // Only after Stop has joined the worker, which reads the secret to sign.
    sodium_memzero(secret_.data(), secret_.size());
}

void WebhookSender::Send(std::string body) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= kMaxQueued) {
        // The one in flight stays: it is being sent.
        queue_.erase(queue_.begin() + (inFlight_ ? 1 : 0));
        ++counts_.dropped;
    }
    queue_.push_back({std::move(body), NewDeliveryId(), 0});
    changed_.notify_all();
}

void WebhookSender::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Joined outside the lock, because the worker needs mutex_ to see stopping_ and leave. A
    // second call finds the thread no longer joinable and returns.
    if (thread_.joinable()) thread_.join();
}

WebhookCounts WebhookSender::Counts() const {
    std::lock_guard lock(mutex_);
    WebhookCounts c = counts_;
    c.queued = queue_.size();
    return c;
}

bool WebhookSender::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !inFlight_; });
}

// Must be called without mutex_ held: the interrupted callback takes it, and it is not recursive.
// The signature is made afresh with the current time on each attempt, while the delivery id stays
// that of the item. Returns the HTTP status, or 0 when there was no answer.
int WebhookSender::Post(const Item& item) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    http::ClientRequest request;
    request.method = "POST";
    request.url = {url_.tls, url_.host, std::to_string(url_.port), url_.path};
    request.headers = {
        {kSignatureHeader, SignatureHeader(secret_, now, item.body)},
        {kDeliveryHeader, item.delivery},
        {"User-Agent", "totem-office"},
        {"Content-Type", "application/json"},
    };
    request.body = item.body;
    http::ClientLimits limits;
    limits.connect = std::chrono::seconds(5);
    limits.answer = std::chrono::seconds(10);
    // Stop cuts the request in flight.
    limits.interrupted = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    const auto answer = client_.Send(request, limits);
    return answer ? static_cast<int>(answer->status) : 0;
}

void WebhookSender::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        if (Clock::now() < nextTry_) {
            // Waits for the retry time or for Stop only; a newly queued message does not cut the
            // delay short. The loop then starts over and tests stopping_ again.
            changed_.wait_until(lock, nextTry_, [this] { return stopping_; });
            continue;
        }
        // A copy, because Send may erase from the deque while the lock is released.
        const Item item = queue_.front();
        inFlight_ = true;
        lock.unlock();
        const int status = Post(item);
        lock.lock();
        inFlight_ = false;
        ++counts_.attempts;
        // An answer that arrives once stopping has begun counts as an attempt only, neither
        // delivered nor failed.
        if (stopping_) break;
        Item& front = queue_.front();
        ++front.attempts;
        if (status >= 200 && status < 300) {
            ++counts_.delivered;
            // log_ is called with mutex_ held, here and below, so the callback must not call back
            // into this sender.
            if (failing_ && log_) log_("webhook : les messages passent de nouveau");
            failing_ = false;
            queue_.pop_front();
        } else if (!WorthRetrying(status) || front.attempts >= kWebhookAttempts) {
            ++counts_.failed;
            if (log_)
                log_("webhook : message abandonné après " + std::to_string(front.attempts) +
                     " essai(s) (" + Outcome(status) + ")");
            failing_ = true;
            queue_.pop_front();
        } else {
            const auto delay = WebhookRetryDelay(front.attempts);
            if (!failing_ && log_)
                log_("webhook : échec de l'envoi (" + Outcome(status) + "), nouvel essai dans " +
                     std::to_string(delay.count()) + " s");
            failing_ = true;
            nextTry_ = Clock::now() + delay;
        }
        changed_.notify_all();
    }
    inFlight_ = false;
    changed_.notify_all();
}

}  // namespace totem::office
