/*
 * Counts failures by user name and by address, and turns each count into a lock that runs from the
 * last failure. Wait reads the counts, Failed raises both, and Succeeded clears the name's but
 * leaves the address's. The public methods take the mutex; the private helpers take none and rely
 * on their caller holding it. Nothing sleeps here: the caller gets a delay to respect.
 */
#include "office/login_throttle.h"

#include <algorithm>

namespace totem::office {
namespace {

// Each map keeps at most this many: a flood of made-up names forgets the
// oldest rather than fill the memory.
constexpr std::size_t kMostKept = 10'000;

}  // namespace

std::chrono::seconds LoginThrottle::WaitFor(const Count& c, int free, Clock::time_point now) const {
    if (c.failures < free) return std::chrono::seconds(0);
    // The cap keeps the shift within an int. For a name, the 5th failure gives 30 s, the 6th 60 s,
    // and the 10th 960 s, cut to 900.
    const int over = std::min(c.failures - free, 16);
    const auto lock = std::min<std::chrono::seconds>(kFirstLock * (1 << over), kLongestLock);
    const auto until = c.last + lock;
    if (now >= until) return std::chrono::seconds(0);
    // Rounded up, because a remainder of 0.2 s cut to zero would mean that a try may go on.
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

std::chrono::seconds LoginThrottle::Wait(const std::string& name, const std::string& address,
                                         Clock::time_point now) {
    std::lock_guard lock(mutex_);
    std::chrono::seconds wait{0};
    if (const auto it = names_.find(name); it != names_.end())
        wait = std::max(wait, WaitFor(it->second, kFreeFailures, now));
    if (const auto it = addresses_.find(address); it != addresses_.end())
        wait = std::max(wait, WaitFor(it->second, kFreeAddressFailures, now));
    return wait;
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

void LoginThrottle::Note(std::map<std::string, Count>& counts, const std::string& key,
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
}

int LoginThrottle::Failed(const std::string& name, const std::string& address,
                          Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Note(names_, name, now);
    Note(addresses_, address, now);
    // Note has just made sure the entry exists, and counting the address touches the other map.
    return names_[name].failures;
}

void LoginThrottle::Succeeded(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.erase(name);
}

}  // namespace totem::office
