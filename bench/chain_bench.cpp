// What the journal's hash chain costs, as the journal grows. Run by
// bench/journal.sh; not a test.
//   journal-chain-bench [--sizes 10000,100000,1000000] [--dir DIR]
//       at each size (exchanges, written as 1.0.0.1 wrote them): the first
//       open that brings the journal to this schema and chains every row,
//       the whole check (totem-journal verify), the check of the tail the
//       agent makes at each start, the head as the MQTT report reads it, and
//       one exchange committed alone (each a sync of the disk), as a worker
//       writes it; then the chain's own work for one row, apart from SQLite.
//   journal-chain-bench --fill-keyed N --dir DIR
//       writes DIR/keyed-N.sqlite (and its key), N exchanges every row of
//       which is keyed as this release writes them, for bench/journal.sh to
//       time totem-journal verify on beside its peers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_chain.h"
#include "bench/journal_fill.h"
#include "platform/utc_time.h"

namespace {

using namespace totem;
using bench::Ms;
using bench::Percentile;
using bench::Steady;

template <typename F>
std::vector<double> Times(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Steady::now();
        f();
        t.push_back(Ms(Steady::now() - start));
    }
    return t;
}

journal::ExchangeRecord Exchange() {
    journal::ExchangeRecord e;
    e.at = platform::SystemNow();
    e.display = "d1";
    e.port = "/dev/ttyS0";
    e.payload = "81,89971,85941,65950,999";
    e.result = e.diagnosis = "acknowledged";
    e.message = "l'afficheur a accepté les prix";
    e.durationMs = 420;
    e.trace =
        "   0 ms → ENQ\n  31 ms ← ACK\n  31 ms → bloc 02 38 31 2C 38 39 39 37 31 2C 38 35 34 31 "
        "2C 36 35 39 35 30 2C 39 39 39 03\n 223 ms → BCC 0F\n 390 ms ← ACK\n 390 ms → EOT\n";
    return e;
}

// The chain's work for one exchange: its bytes and one keyed link, in µs.
double ChainMicros() {
    using journal::chain::Value;
    const journal::ExchangeRecord e = Exchange();
    const std::vector<Value> row{Value::Of(std::int64_t{123456}),
                                 Value::Of(platform::ToUnixMs(e.at)),
                                 Value::Of(e.display),
                                 Value::Of(e.port),
                                 Value::Of(e.payload),
                                 Value::Of(e.result),
                                 Value::Of(e.diagnosis),
                                 Value::Of(e.message),
                                 Value::Of(e.durationMs),
                                 Value::Of(e.trace),
                                 Value{},
                                 Value::Of(e.source)};
    journal::chain::Hash h = journal::chain::kGenesis;
    journal::chain::Linker linker(journal::chain::MacKey{});
    constexpr int kRows = 200'000;
    const auto start = Steady::now();
    for (int i = 0; i < kRows; ++i)
        h = linker.WithKey(h, journal::chain::RowBytes(journal::chain::Exchanges(), i, row));
    const double us = Ms(Steady::now() - start) * 1000.0 / kRows;
    if (h[0] == 0 && h[1] == 0 && h[2] == 0) std::fprintf(stderr, " ");  // keep the loop
    return us;
}

int Sizes(const std::string& dir, const std::vector<std::int64_t>& sizes) {
    std::printf("%10s %9s %10s %10s %9s %9s %9s %10s %10s\n", "exchanges", "rows", "migrate_ms",
                "verify_ms", "tail_ms", "head_ms", "commit50", "commit99", "verify_ok");
    for (const std::int64_t n : sizes) {
        const std::string path = dir + "/chain-" + std::to_string(n) + ".sqlite";
        if (!bench::FillFirstRelease(path, n)) return 1;
        std::unique_ptr<journal::Journal> journal;
        const double migrateMs = Times(1, [&] {
            auto j = journal::Journal::Open(path, journal::Journal::Mode::Write,
                                            bench::KeepEverything());
            if (j) journal = std::move(*j);
        })[0];
        if (!journal) return 1;
        journal::Result<journal::ChainReport> report = tl::unexpected(journal::Error{});
        const int verifyRuns = n >= 1'000'000 ? 1 : 3;
        const double verifyMs =
            Percentile(Times(verifyRuns, [&] { report = journal->VerifyChain(); }), 0.5);
        if (!report) return 1;
        const double tailMs = Percentile(Times(21, [&] { journal->VerifyChainTail(2000); }), 0.5);
        const double headMs = Percentile(Times(101, [&] { journal->ChainHead(); }), 0.5);
        const journal::ExchangeRecord e = Exchange();
        const auto commits = Times(
            200, [&] { journal->AddExchange(e, std::nullopt, journal::Journal::Keep::OrRefuse); });
        std::printf("%10lld %9lld %10.0f %10.0f %9.2f %9.3f %9.2f %10.2f %10s\n",
                    static_cast<long long>(n), static_cast<long long>(report->rows), migrateMs,
                    verifyMs, tailMs, headMs, Percentile(commits, 0.5), Percentile(commits, 0.99),
                    report->Intact() ? "yes" : report->broken->what.c_str());
        std::fflush(stdout);
        journal.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        std::filesystem::remove(std::filesystem::path(path).replace_extension(".key"));
    }
    std::printf("chain work per exchange row (bytes + HMAC-SHA256): %.2f us\n", ChainMicros());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<std::int64_t> sizes{10'000, 100'000, 1'000'000};
    std::int64_t fillKeyed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fill-keyed" && i + 1 < argc) {
            fillKeyed = std::stoll(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                sizes.push_back(std::stoll(item));
        } else {
            std::fprintf(stderr,
                         "usage : journal-chain-bench [--sizes N,...] [--fill-keyed N] [--dir "
                         "DIR]\n");
            return 2;
        }
    }
    if (fillKeyed > 0) {
        return bench::FillKeyed(dir + "/keyed-" + std::to_string(fillKeyed) + ".sqlite", fillKeyed)
                   ? 0
                   : 1;
    }
    return Sizes(dir, sizes);
}
