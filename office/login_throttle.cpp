#include "office/login_throttle.h"

#include <algorithm>

namespace totem::office {
namespace {

// Each map keeps at most this many: a flood of made-up names forgets the
// oldest rather than fill the memory.
constexpr std::size_t kMostKept = 10'000;

}  // namespace

std::chrono::seconds LoginThrottle::WaitFor(const std::map<std::string, Count>& counts,
                                            const std::string& key, int free,
                                            Clock::time_point now) const {
    const auto it = counts.find(key);
    if (it == counts.end()) return std::chrono::seconds(0);
    const Count& c = it->second;
    if (c.failures < free) return std::chrono::seconds(0);
    const int over = std::min(c.failures - free, 16);
    const auto lock = std::min<std::chrono::seconds>(kFirstLock * (1 << over), kLongestLock);
    const auto until = c.last + lock;
    if (now >= until) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

tl::expected<int, std::chrono::seconds> LoginThrottle::Try(const std::string& name,
                                                           const std::string& address,
                                                           Clock::time_point now) {
    // One lock from the look to the count: no two tries see the same count.
    std::lock_guard lock(mutex_);
    const auto wait = std::max(WaitFor(names_, name, kFreeFailures, now),
                               WaitFor(addresses_, address, kFreeAddressFailures, now));
    if (wait.count() > 0) return tl::unexpected(wait);
    Note(addresses_, address, now);
    return Note(names_, name, now);
}

void LoginThrottle::Forget(std::map<std::string, Count>& counts, Clock::time_point now) {
    std::erase_if(counts, [&](const auto& kv) { return now - kv.second.last > kFailureWindow; });
    // Stops one below the limit, leaving room for the entry Note is about to add.
    while (counts.size() >= kMostKept) {
        counts.erase(std::min_element(
            counts.begin(), counts.end(),
            [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
    }
}

int LoginThrottle::Note(std::map<std::string, Count>& counts, const std::string& key,
                        Clock::time_point now) {
    auto it = counts.find(key);
    if (it == counts.end()) {
        if (counts.size() >= kMostKept) Forget(counts, now);
        it = counts.emplace(key, Count{0, now}).first;
    }
    Count& c = it->second;
    // A quarter of an hour without a failure: the count starts again.
    if (now - c.last > kFailureWindow) c = {0, now};
    ++c.failures;
    c.last = now;
    return c.failures;
}

void LoginThrottle::Succeeded(const std::string& name, const std::string& address) {
    std::lock_guard lock(mutex_);
    names_.erase(name);
    // An office behind one address logs many people in: their successes are
    // no failures of that address.
    if (const auto it = addresses_.find(address); it != addresses_.end() && it->second.failures > 0)
        --it->second.failures;
}

}  // namespace totem::office
