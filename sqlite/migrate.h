#pragma once
// The user_version migration runner: a file made by any earlier release is
// brought to this one by numbered steps, in order, and PRAGMA user_version
// says how far it got; a file of a later release is refused, as this one does
// not know its tables. A step is never changed once released.
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "sqlite/connection.h"

namespace totem::sqlite {

template <class E>
struct Step {
    int version;  // user_version once it has run: 1, 2, 3... in order
    std::function<tl::expected<void, E>(sqlite3*)> run;
};

enum class Commit {
    // Every step or none, in one transaction that writes the version even
    // when no step runs: a file that cannot take a commit is known at once.
    Together,
    // Each step in its own transaction, the version read again under its
    // lock: another process may have run it meanwhile.
    EachStep,
};

// The steps, and how the caller words what goes wrong.
template <class E>
struct Plan {
    std::span<const Step<E>> steps;
    Commit commit = Commit::EachStep;
    // SQLite's failure as the caller's error.
    std::function<E(const Failure&)> failed;
    // A file of a later release (its version, the last step's), in French
    // for whoever opened it.
    std::function<E(int found, int known)> newer;
    // Optional: that the file is ours, read under the first lock before
    // anything is changed.
    std::function<tl::expected<void, E>(sqlite3*)> ours = {};
    // Optional: the failure of the step to `version` (EachStep).
    std::function<E(int version, E)> stepFailed = {};
};

template <class E>
tl::expected<void, E> Migrate(sqlite3* db, const Plan<E>& plan) {
    using Done = tl::expected<void, E>;
    auto exec = [&](const std::string& sql) -> Done {
        if (auto r = Exec(db, sql.c_str()); !r) return tl::unexpected(plan.failed(r.error()));
        return {};
    };
    auto version = [&]() -> tl::expected<int, E> {
        auto v = IntOf(db, "PRAGMA user_version");
        if (!v) return tl::unexpected(plan.failed(v.error()));
        return *v;
    };
    auto undo = [db](E e) -> Done {
        Exec(db, "ROLLBACK");
        return tl::unexpected(std::move(e));
    };
    auto stamp = [](int v) { return "PRAGMA user_version = " + std::to_string(v); };
    const int known = plan.steps.empty() ? 0 : plan.steps.back().version;

    // Taken with the write lock, so that two processes opening a new file at
    // once do not both create its tables.
    if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
    const auto found = version();
    if (!found) return undo(found.error());
    if (plan.ours) {
        if (auto r = plan.ours(db); !r) return undo(r.error());
    }
    if (*found > known) return undo(plan.newer(*found, known));

    if (plan.commit == Commit::Together) {
        for (const Step<E>& step : plan.steps) {
            if (step.version <= *found) continue;
            if (auto r = step.run(db); !r) return undo(r.error());
        }
        if (auto r = exec(stamp(known)); !r) return undo(r.error());
        if (auto r = exec("COMMIT"); !r) return undo(r.error());
        return {};
    }

    Exec(db, "ROLLBACK");
    for (const Step<E>& step : plan.steps) {
        if (step.version <= *found) continue;
        if (auto r = exec("BEGIN IMMEDIATE"); !r) return r;
        const auto now = version();
        if (now && *now >= step.version) {
            Exec(db, "ROLLBACK");
            continue;
        }
        Done r = now ? step.run(db) : Done(tl::unexpected(now.error()));
        if (r) r = exec(stamp(step.version));
        if (r) r = exec("COMMIT");
        if (!r) {
            Exec(db, "ROLLBACK");
            return tl::unexpected(plan.stepFailed ? plan.stepFailed(step.version, r.error())
                                                  : r.error());
        }
    }
    return {};
}

}  // namespace totem::sqlite
