// The display's side of the link, played on a pseudo-terminal master. It
// answers as a display does (ACK when ready, ACK or NAK to each block) unless
// the script says otherwise, and records every byte with its arrival time.
#include "display_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "cli/system_text.h"
#include "link/control_chars.h"

namespace totem::sim {

namespace {

// A display answers one thing at a time; a flood of requests nobody reads
// must not pile up answers without end.
constexpr std::size_t kMaxPending = 64;

struct PendingReply {
    Clock::time_point due;
    Reply reply;
    std::uint8_t normal;  // what Reply::Normal answers here
};

// Keeps the latest `cap` items, counting those it lets go.
template <typename T>
void PushCapped(std::deque<T>& records, T item, std::size_t cap, std::uint64_t& dropped) {
    if (records.size() >= cap) {
        records.pop_front();
        ++dropped;
    }
    records.push_back(std::move(item));
}

}  // namespace

struct DisplaySimulator::Impl {
    int master = -1;
    // Our own descriptor on the slave side. Without it the master reads a
    // hang-up every time the sender closes the port between transmissions.
    int slaveHolder = -1;
    int wake[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable eotSeen;
    Script script;
    std::function<void(const Event&)> listener;
    std::deque<ReceivedByte> received;
    std::deque<SentByte> sent;
    std::deque<std::string> accepted;
    DropCounts dropped;
    bool eot = false;

    // Touched by the thread only.
    Receiver receiver;
    std::size_t blockIndex = 0;
    std::deque<PendingReply> pending;
    bool hungUp = false;

    void Emit(const Event& e) {
        std::function<void(const Event&)> l;
        {
            std::lock_guard lock(mutex);
            l = listener;
        }
        if (l) l(e);
    }

    Reply ScriptedReplyToBlock() {
        std::lock_guard lock(mutex);
        return blockIndex < script.toBlocks.size() ? script.toBlocks[blockIndex] : Reply{};
    }

    void Schedule(const Reply& r, std::uint8_t normal) {
        if (pending.size() >= kMaxPending) {
            std::lock_guard lock(mutex);
            ++dropped.replies;
            return;
        }
        pending.push_back({Clock::now() + std::chrono::milliseconds(r.delayMs), r, normal});
    }

    void OnBlock(const Event& e) {
        Emit(e);
        const bool sound = e.headerOk && e.bccOk;
        const Reply r = ScriptedReplyToBlock();
        ++blockIndex;
        const bool acks = r.kind == Reply::Ack || (r.kind == Reply::Normal && sound);
        if (acks) {
            std::lock_guard lock(mutex);
            PushCapped(accepted, e.payload, kMaxAccepted, dropped.accepted);
        }
        Schedule(r, sound ? ACK : NAK);
    }

    void OnEvent(const Event& e) {
        switch (e.kind) {
            case Event::EnqReceived: {
                blockIndex = 0;
                Emit(e);
                Reply r;
                {
                    std::lock_guard lock(mutex);
                    r = script.toEnq;
                }
                Schedule(r, ACK);
                return;
            }
            case Event::BlockReceived: OnBlock(e); return;
            case Event::EotReceived:
                blockIndex = 0;
                {
                    std::lock_guard lock(mutex);
                    eot = true;
                }
                eotSeen.notify_all();
                Emit(e);
                return;
            default: Emit(e); return;
        }
    }

    void HangUp() {
        ::close(master);
        master = -1;
        ::close(slaveHolder);
        slaveHolder = -1;
        hungUp = true;
        pending.clear();
        Emit({Event::HungUp});
    }

    void Answer(const PendingReply& p) {
        std::uint8_t byte = 0;
        switch (p.reply.kind) {
            case Reply::Normal: byte = p.normal; break;
            case Reply::Ack: byte = ACK; break;
            case Reply::Nak: byte = NAK; break;
            case Reply::Byte: byte = p.reply.byte; break;
            case Reply::Silence: return;
            case Reply::HangUp: HangUp(); return;
        }
        // A repeated byte goes in one write, so the sender finds all of it
        // queued together.
        const std::string bytes(p.reply.times, static_cast<char>(byte));
        // Timed before the write: were the thread preempted after it, the
        // sender could answer before the reply is on record.
        const auto at = Clock::now();
        ssize_t n;
        while ((n = ::write(master, bytes.data(), bytes.size())) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(bytes.size())) {
            // The master never blocks: with nobody reading the line, its queue
            // fills up and the reply is lost, as on a wire.
            std::lock_guard lock(mutex);
            ++dropped.replies;
            return;
        }
        {
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                PushCapped(sent, {byte, at}, kMaxRecords, dropped.sent);
        }
        Event e{Event::Replied};
        e.byte = byte;
        Emit(e);
    }

    void Run() {
        for (;;) {
            int timeout = -1;
            if (!pending.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due -
                                                                               Clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{wake[0], POLLIN, 0}, {master, POLLIN, 0}};
            const int r = ::poll(fds, hungUp ? 1 : 2, timeout);
            if (r < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) return;  // asked to stop
            if (!hungUp && (fds[1].revents & POLLIN) != 0) {
                std::uint8_t buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                const auto now = Clock::now();
                if (n > 0) {
                    {
                        std::lock_guard lock(mutex);
                        for (ssize_t i = 0; i < n; ++i)
                            PushCapped(received, {buf[i], now}, kMaxRecords, dropped.received);
                    }
                    for (ssize_t i = 0; i < n; ++i) {
                        if (auto e = receiver.Take(buf[i], now)) OnEvent(*e);
                    }
                }
            }
            while (!hungUp && !pending.empty() && pending.front().due <= Clock::now()) {
                const PendingReply p = pending.front();
                pending.pop_front();
                Answer(p);
            }
        }
    }
};

DisplaySimulator::DisplaySimulator(Script script) : impl_(std::make_unique<Impl>()) {
    impl_->script = std::move(script);
}

DisplaySimulator::~DisplaySimulator() { Stop(); }

Result<void> DisplaySimulator::Start() {
    auto fail = [&](const char* what) {
        auto error = platform::SystemFailure(Code::NoTerminal, what, cli::SystemErrorParts(errno));
        Stop();
        return tl::unexpected(std::move(error));
    };
    Impl& d = *impl_;
    d.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.master < 0) return fail("posix_openpt");
    // Never blocks: a reply nobody reads must not hold up the display.
    if (::fcntl(d.master, F_SETFL, ::fcntl(d.master, F_GETFL) | O_NONBLOCK) != 0)
        return fail("fcntl");
    if (::grantpt(d.master) != 0 || ::unlockpt(d.master) != 0) return fail("grantpt");
    // ptsname_r: displays are started on several threads at once, and
    // ptsname's answer lives in one buffer for the whole process.
    char name[128];
    if (::ptsname_r(d.master, name, sizeof name) != 0) return fail("ptsname_r");
    devicePath_ = name;
    d.slaveHolder = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d.slaveHolder < 0) return fail(name);
    // Raw from the start, so nothing the display says is ever echoed back.
    termios t{};
    if (::tcgetattr(d.slaveHolder, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(d.slaveHolder, TCSANOW, &t);
    }
    if (::pipe2(d.wake, O_CLOEXEC) != 0) return fail("pipe");
    d.thread = std::thread([&d] { d.Run(); });
    return {};
}

void DisplaySimulator::Stop() {
    Impl& d = *impl_;
    if (d.thread.joinable()) {
        const char stop = 1;
        while (::write(d.wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        d.thread.join();
    }
    for (int* fd : {&d.master, &d.slaveHolder, &d.wake[0], &d.wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void DisplaySimulator::SetScript(Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

void DisplaySimulator::SetListener(std::function<void(const Event&)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->listener = std::move(listener);
}

std::vector<ReceivedByte> DisplaySimulator::Received() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->received.begin(), impl_->received.end()};
}

std::vector<SentByte> DisplaySimulator::Sent() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->sent.begin(), impl_->sent.end()};
}

std::vector<std::uint8_t> DisplaySimulator::ReceivedBytes() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::uint8_t> bytes;
    for (const auto& r : impl_->received) bytes.push_back(r.byte);
    return bytes;
}

std::vector<std::string> DisplaySimulator::Accepted() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->accepted.begin(), impl_->accepted.end()};
}

DisplaySimulator::DropCounts DisplaySimulator::Dropped() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dropped;
}

void DisplaySimulator::Clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
    impl_->sent.clear();
    impl_->accepted.clear();
    impl_->dropped = {};
    impl_->eot = false;
}

bool DisplaySimulator::WaitForEot(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->eotSeen.wait_for(lock, timeout, [this] { return impl_->eot; });
}

}  // namespace totem::sim
