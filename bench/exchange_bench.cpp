// Runs many exchanges against the simulated display over a real
// pseudo-terminal and reports what each cost the sender: wall time, the CPU
// time of the sending thread, and how fast it reacted to each reply. The same
// scenarios run with the pyserial reference sender, side by side.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/panel.h"
#include "bench_options.h"
#include "bench_stats.h"
#include "link/link_state.h"
#include "reference_child.h"
#include "sim/display_sim.h"

namespace totem::bench {
namespace {

double Us(sim::Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double ThreadSleeps() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_nvcsw);
}

double ThreadCpuUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// A pseudo-terminal keeps neither 7 data bits nor parity, so once a sender has
// set 1200 baud, the same setting again changes nothing and fails with
// EINVAL. Our port accepts that; pyserial gives up. Put the line back
// to another speed before each exchange, so every sender starts from the same
// state and its setting takes.
void ResetLine(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfsetspeed(&t, B9600);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ::close(fd);
}

// From each byte the display wrote to the first byte the sender sent after it.
std::vector<double> Reactions(const sim::DisplaySimulator& display) {
    const auto sent = display.Sent();
    const auto received = display.Received();
    std::vector<double> reactions;
    for (const auto& s : sent) {
        for (const auto& r : received) {
            if (r.at > s.at) {
                reactions.push_back(Us(r.at - s.at));
                break;
            }
        }
    }
    return reactions;
}

// Waits for the EOT to reach the display, then reads and clears its records.
void Finish(sim::DisplaySimulator& display, const std::string& payload, ExchangeCost& cost) {
    display.WaitForEot(std::chrono::milliseconds(2000));
    cost.reactionsUs = Reactions(display);
    const auto accepted = display.Accepted();
    // Trust the display's own record too: an ACK the sender only imagined counts for nothing.
    cost.acknowledged = cost.acknowledged && accepted.size() == 1 && accepted[0] == payload;
    display.Clear();
}

// The sender's own view of each reply: when its read returned the byte, and
// when its next write had left. Pairs the k-th reply it read with the k-th
// byte the display wrote.
struct SenderTimes {
    std::vector<sim::Clock::time_point> replyRead;
    std::vector<sim::Clock::time_point> nextWritten;
    bool awaitingWrite = false;

    void Trace(TraceItem item) {
        const auto now = sim::Clock::now();
        if (item == TraceItem::Reply) {
            replyRead.push_back(now);
            awaitingWrite = true;
        } else if (awaitingWrite) {
            nextWritten.push_back(now);
            awaitingWrite = false;
        }
    }

    void Split(const sim::DisplaySimulator& display, ExchangeCost& cost) const {
        const auto sent = display.Sent();
        for (std::size_t k = 0; k < replyRead.size() && k < sent.size(); ++k) {
            cost.wakeUs.push_back(Us(replyRead[k] - sent[k].at));
            if (k < nextWritten.size())
                cost.turnaroundUs.push_back(Us(nextWritten[k] - replyRead[k]));
        }
    }
};

Run RunOurs(const Scenario& scenario, sim::DisplaySimulator& display, const std::string& payload,
            const Options& o) {
    Run run{scenario.name, "totem", {}};
    LinkState link;
    link.portName = display.DevicePath();
    link.port = ResolvePortName(link.portName);
    link.baudRate = 1200;
    link.payload = payload;
    SenderTimes times;
    if (o.breakdown)
        link.trace = [&times](TraceItem item, const std::uint8_t*, std::size_t) {
            times.Trace(item);
        };
    for (int i = 0; i < o.exchanges; ++i) {
        ResetLine(display.DevicePath());
        times = {};
        ExchangeCost cost;
        const auto wall0 = sim::Clock::now();
        const double sleeps0 = ThreadSleeps();
        const double cpu0 = ThreadCpuUs();
        SendTrame(link);
        const double cpu1 = ThreadCpuUs();
        cost.sleeps = ThreadSleeps() - sleeps0;
        cost.wallUs = Us(sim::Clock::now() - wall0);
        cost.cpuUs = cpu1 - cpu0;
        cost.acknowledged = link.sendOk == 1;
        if (o.breakdown) {
            // The display records its reply just after writing it; once the
            // EOT is in, every reply of this exchange has been recorded.
            display.WaitForEot(std::chrono::milliseconds(2000));
            times.Split(display, cost);
        }
        Finish(display, payload, cost);
        run.exchanges.push_back(cost);
        if (o.perExchange) std::printf("%s\n", ExchangeLine(run, run.exchanges.size() - 1).c_str());
    }
    return run;
}

// False when the reference could not run at all (said on stderr).
// Keeps only the first interpreter that runs the reference, so the others are
// tried once.
bool RunReference(const Scenario& scenario, sim::DisplaySimulator& display,
                  const std::string& payload, Options& o, Run& run) {
    run = {scenario.name, "pyserial", {}};
    ReferenceChild child;
    std::string why;
    bool started = false;
    for (const auto& python : o.pythons) {
        if (child.Start(python, o.referenceScript, display.DevicePath(), payload, &why)) {
            if (o.pythons.size() > 1) std::printf("reference sender: %s\n", python.c_str());
            o.pythons = {python};
            started = true;
            break;
        }
        std::fprintf(stderr, "totem-bench: %s\n", why.c_str());
    }
    if (!started) {
        std::fprintf(stderr,
                     "totem-bench: no python3 with pyserial; the reference sender is skipped\n");
        o.pythons.clear();
        return false;
    }
    for (int i = 0; i < o.exchanges; ++i) {
        ResetLine(display.DevicePath());
        const auto reported = child.Exchange();
        if (!reported) {
            std::fprintf(stderr, "totem-bench: the reference sender stopped answering\n");
            display.Clear();
            break;
        }
        ExchangeCost cost;
        cost.wallUs = reported->wallUs;
        cost.cpuUs = reported->threadCpuUs;
        cost.sleeps = reported->sleeps;
        cost.acknowledged = reported->acknowledged;
        Finish(display, payload, cost);
        run.exchanges.push_back(cost);
        if (o.perExchange) std::printf("%s\n", ExchangeLine(run, run.exchanges.size() - 1).c_str());
    }
    return true;
}

std::string TestPayload() {
    LinkState scratch;
    const TotemPanel panel(scratch);
    return ComposePayload(
        {panel.m_sp98, panel.m_sp95, panel.m_super, panel.m_go, panel.m_gpl, panel.m_goFroid});
}

int Main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        Usage(stderr);
        return 2;
    }
    // A reference sender that dies must not take the bench with it.
    ::signal(SIGPIPE, SIG_IGN);

    const std::string payload = TestPayload();
    std::printf("totem-bench: %d exchanges per scenario and sender, payload \"%s\"\n", o.exchanges,
                payload.c_str());
    std::vector<Run> runs;
    bool reference = o.reference;
    int unexpected = 0;
    for (const auto& scenario : Scenarios()) {
        if (!Wanted(o, scenario)) continue;
        sim::DisplaySimulator display(scenario.script);
        if (const auto started = display.Start(); !started) {
            std::fprintf(stderr, "totem-bench: no pseudo-terminal: %s\n",
                         platform::Said(started.error()).c_str());
            return 1;
        }
        std::fflush(stdout);
        runs.push_back(RunOurs(scenario, display, payload, o));
        Run ref;
        if (reference) {
            reference = RunReference(scenario, display, payload, o, ref);
            if (reference) runs.push_back(ref);
        }
        for (auto run = runs.end() - (reference ? 2 : 1); run != runs.end(); ++run) {
            for (const auto& e : run->exchanges)
                unexpected += e.acknowledged != scenario.acknowledged;
            unexpected += run->exchanges.size() != static_cast<std::size_t>(o.exchanges);
        }
    }
    std::printf("\n");
    for (const auto& run : runs) std::printf("%s\n", SummaryLine(run).c_str());
    std::printf("\n%s", SummaryTable(runs).c_str());
    if (o.reference && o.pythons.empty())
        std::printf(
            "\nno python3 with pyserial (Debian: python3-serial): the reference was not run\n");
    if (unexpected > 0) {
        std::printf("\n%d exchanges did not end as their scenario should: these figures are void\n",
                    unexpected);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace totem::bench

int main(int argc, char** argv) { return totem::bench::Main(argc, argv); }
