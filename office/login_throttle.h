#pragma once
// Slows down whoever guesses passwords. Each failed login is answered only
// after kFailureDelay, whoever asks; once kFreeFailures failures for one
// user name, or kFreeAddressFailures from one address, each within
// kFailureWindow of the one before, further tries are refused without
// looking at the password (the right one too) for kFirstLock after the last
// failure, twice as long after each further one, up to kLongestLock. A try
// counts as a failure from the moment it is let through, before its
// password is looked at: tries sent all at once get no more checks than
// tries sent one by one. A success takes its try back and clears the
// name's count. Bounded in memory. Thread-safe; the time is passed in.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tl/expected.hpp>

namespace totem::office {

inline constexpr std::chrono::seconds kFailureDelay{1};
inline constexpr std::chrono::minutes kFailureWindow{15};
inline constexpr int kFreeFailures = 5;
inline constexpr int kFreeAddressFailures = 20;
inline constexpr std::chrono::seconds kFirstLock{30};
inline constexpr std::chrono::minutes kLongestLock{15};

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // A try that may go on, counted as failed until Succeeded says
    // otherwise: its rank for that name within the window (1 for the first).
    // Otherwise how long until one may.
    tl::expected<int, std::chrono::seconds> Try(const std::string& name, const std::string& address,
                                                Clock::time_point now);
    void Succeeded(const std::string& name, const std::string& address);

private:
    struct Count {
        int failures = 0;
        Clock::time_point last;
    };
    std::chrono::seconds WaitFor(const std::map<std::string, Count>& counts, const std::string& key,
                                 int free, Clock::time_point now) const;
    int Note(std::map<std::string, Count>& counts, const std::string& key, Clock::time_point now);
    void Forget(std::map<std::string, Count>& counts, Clock::time_point now);

    std::mutex mutex_;
    std::map<std::string, Count> names_;
    std::map<std::string, Count> addresses_;
};

}  // namespace totem::office
