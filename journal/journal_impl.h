#pragma once
// What the journal's files share of a Journal: its readers, leased for the
// length of one query, and its writer. For journal*.cpp alone.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal.h"
#include "journal_key.h"
#include "journal_sql.h"
#include "journal_writer.h"

namespace totem::journal {

namespace sql {

// Connections kept open between reads; more are opened while many read at
// once and closed after.
constexpr std::size_t kIdleReaders = 4;

struct Reader {
    sqlite::Connection conn;  // closed after the statements declared after it
    Statement openSets, set, setWithVersion, lastApplied, lastExchange, appliedHistory;
    // One per form of the exchange query, as its filters make it.
    std::map<std::string, std::unique_ptr<Statement>> exchanges;
};

}  // namespace sql

struct Journal::Impl {
    std::string path;
    Mode mode = Mode::Write;
    JournalOptions options;
    std::unique_ptr<sql::Writer> writer;          // none when opened to read
    std::string publicKey;                        // hex; empty without a key
    std::string keyProblem;                       // why there is none (opened to read)
    std::optional<chain::SigningKey> key;         // what the check keys the links with

    std::mutex readersMutex;
    std::vector<std::unique_ptr<sql::Reader>> idle;

    Result<std::unique_ptr<sql::Reader>> OpenReader() const;

    // A reader for the length of one query.
    class Lease {
    public:
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                std::lock_guard l(impl_.readersMutex);
                if (!impl_.idle.empty()) {
                    reader_ = std::move(impl_.idle.back());
                    impl_.idle.pop_back();
                    return;
                }
            }
            if (auto r = impl_.OpenReader()) reader_ = std::move(*r);
        }
        ~Lease() {
            if (!reader_) return;
            std::lock_guard l(impl_.readersMutex);
            if (impl_.idle.size() < sql::kIdleReaders) impl_.idle.push_back(std::move(reader_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sql::Reader* operator->() const { return reader_.get(); }
        explicit operator bool() const { return reader_ != nullptr; }

    private:
        Impl& impl_;
        std::unique_ptr<sql::Reader> reader_;
    };

    std::optional<PriceSet> WithKept(std::optional<PriceSet> s) const {
        if (!s || !writer) return s;
        if (auto kept = writer->Kept(s->id)) return kept;
        return s;
    }
};

}  // namespace totem::journal
