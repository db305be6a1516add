#pragma once
// The pyserial reference sender, run as a child process in lockstep: one line
// to its stdin asks for one exchange, one line back reports what it cost.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace totem::bench {

struct ReferenceCost {
    bool acknowledged = false;
    double wallUs = 0;
    double threadCpuUs = 0;
    double processCpuUs = 0;
    double sleeps = 0;  // voluntary context switches of its thread
};

class ReferenceChild {
public:
    ReferenceChild() = default;
    ~ReferenceChild() { Stop(); }
    ReferenceChild(const ReferenceChild&) = delete;
    ReferenceChild& operator=(const ReferenceChild&) = delete;

    // Starts `python script device payload` and waits for it to be ready.
    // False with the reason when the interpreter or pyserial is missing.
    bool Start(const std::string& python, const std::string& script, const std::string& device,
               const std::string& payload, std::string* why);
    // One exchange; nothing when the child died or stopped answering.
    std::optional<ReferenceCost> Exchange();
    void Stop();

private:
    std::optional<std::string> ReadLine(int timeoutMs);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

}  // namespace totem::bench
