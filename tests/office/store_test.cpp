// office.sqlite on a real file: its schema and migrations, the facts of the
// stations, the proposals and their decisions, and the audit trail that no
// one changes.
#include "office/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include "facts_fixture.h"
#include "office/audit_chain.h"
#include "office/audit_csv.h"
#include "office/store_migrations.h"
#include "office/store_sql.h"
#include "tests/run_tool.h"

namespace totem::office {
namespace {

using std::chrono::minutes;

// One fixed instant that the expected dates, hours and versions below hang on. Times are handed to
// the store as arguments, so no result depends on the clock of the machine.
const Instant kNow = FromUnixMs(1'798'092'000'000);  // 2026-12-24T06:00:00Z
// Texts by position, in the order of the CSV columns further down: sp98, sp95, super, go, gpl,
// go_froid. An empty text is a fuel without a price, so this set prices sp98 and go alone.
const PriceTexts kPrices{"1,899", "", "", "1,659", "", ""};
// Differs from kPrices in sp98 and has no go, so a mix-up between two publications shows in the
// comparison.
const PriceTexts kOther{"1,444", "", "", "", "", ""};

// Raw SQL on the file, as another program (or a person with sqlite3) would.
class RawDb {
public:
    // sqlite3_open creates the file when there is none, so a RawDb on a fresh path starts from an
    // empty database with user_version 0.
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    // Closed with the object: the tests put a RawDb in a block, or use a temporary, when the
    // connection has to be gone before the store opens the file.
    ~RawDb() { sqlite3_close(db_); }
    // The error text, or "" when it ran.
    std::string Exec(const std::string& sql) {
        // sqlite3_exec allocates the error text and leaves it to the caller. It is copied into a
        // std::string first and freed after, and sqlite3_free takes a null pointer without harm.
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
        std::string out = message != nullptr ? message : "?";
        sqlite3_free(message);
        return out;
    }
    // First column of the first row. The -1 stays when there is no row or the SQL does not
    // compile, so a failed query is never taken for a count of 0.
    std::int64_t Int(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        std::int64_t v = -1;
        if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* Handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Each test gets a fresh fixture, hence its own folder and an office.sqlite that does not exist
// until something opens it.
class StoreTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string path = (dir.Path() / "office.sqlite").string();

    // Opens the file as the service does at its start; calling it again once the first store is
    // gone stands for a restart. On failure the error's words go to the test's output and the
    // result is null, which callers check with ASSERT_TRUE before going on.
    std::unique_ptr<Store> Open() {
        auto s = Store::Open(path);
        EXPECT_TRUE(s) << (s ? "" : s.error().words);
        return s ? std::move(*s) : nullptr;
    }
};

TEST_F(StoreTest, ANewFileGetsTheSchemaOfThisRelease) {
    // The store returned here is a temporary: it is destroyed at the end of this statement, so
    // what follows reads what was left in the file and not the state of a live connection.
    ASSERT_TRUE(Open());
    RawDb raw(path);
    // Compared with the last migration of the list and not with a number, so that adding a
    // migration does not mean editing this line.
    EXPECT_EQ(raw.Int("PRAGMA user_version"), StoreMigrations().back().version);
    EXPECT_EQ(raw.Int("PRAGMA application_id"), kStoreApplicationId);
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_schema WHERE name = 'audit'"), 1);
    // WAL, so that readers (totem-office audit) never wait behind the service.
    sqlite3_stmt* st = nullptr;
    // The mode comes back as text, which Int cannot give, hence the statement by hand. WAL is
    // recorded in the database file itself, so another connection sees it too.
    sqlite3_prepare_v2(raw.Handle(), "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The pointer belongs to the statement and is valid only until it is stepped or finalized, so
    // the comparison comes before sqlite3_finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
}

TEST_F(StoreTest, RefusesAFileItDoesNotKnow) {
    {
        // A database with a table of its own but neither the application id nor the version of the
        // office's store. The block closes it before the store tries to open it.
        RawDb raw(path);
        raw.Exec("CREATE TABLE price_sets (id INTEGER PRIMARY KEY)");  // a station's journal
    }
    auto s = Store::Open(path);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().words.find("n'est pas un registre de totem-office"), std::string::npos);
    EXPECT_EQ(s.error().code, Code::Refused);
    RawDb raw(path);
    // An INTEGER PRIMARY KEY needs no index, so the foreign table is the only entry of the schema.
    // A second one would mean that a migration had started before the refusal.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_schema"), 1);  // left as it was
}

TEST_F(StoreTest, RefusesAFileFromANewerRelease) {
    ASSERT_TRUE(Open());
    // Changes only the number in the file's header, the schema staying that of this release: the
    // version alone is enough for the refusal.
    RawDb(path).Exec("PRAGMA user_version = 99");
    auto s = Store::Open(path);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().words.find("plus récent"), std::string::npos);
    EXPECT_EQ(s.error().code, Code::Refused);
}

TEST_F(StoreTest, MigrationsRunInOrderEachWhollyOrNotAtAll) {
    RawDb raw(path);
    // Migrate is called here on a bare connection with small lists of its own, so that its rules
    // are seen apart from the store's real schema.
    const Migration first[] = {{1, "CREATE TABLE a (x); INSERT INTO a VALUES (1);"}};
    ASSERT_TRUE(Migrate(raw.Handle(), first));
    EXPECT_EQ(raw.Int("PRAGMA user_version"), 1);
    // A later release adds two steps; the second fails halfway through.
    const Migration later[] = {
        first[0],
        {2, "ALTER TABLE a ADD COLUMN y; UPDATE a SET y = 2;"},
        {3, "CREATE TABLE b (x); INSERT INTO nowhere VALUES (1);"},
    };
    // Step 1 is skipped because user_version is already 1. Step 2 runs and is committed with
    // version 2. Step 3 creates b, then fails on the table nowhere, and its CREATE TABLE is undone
    // with it.
    const auto r = Migrate(raw.Handle(), later);
    ASSERT_FALSE(r);
    // The error names the step that failed, not the last one that succeeded.
    EXPECT_NE(r.error().words.find("version 3"), std::string::npos) << r.error().words;
    EXPECT_EQ(raw.Int("PRAGMA user_version"), 2);
    EXPECT_EQ(raw.Int("SELECT y FROM a"), 2);  // step 2 kept, with the data of step 1
    // Were b still there, the mended step 3 below would fail on its own CREATE TABLE.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM sqlite_schema WHERE name = 'b'"), 0);
    // Run again once mended: only what is missing runs.
    const Migration mended[] = {first[0], later[1], {3, "CREATE TABLE b (x);"}};
    ASSERT_TRUE(Migrate(raw.Handle(), mended));
    EXPECT_EQ(raw.Int("PRAGMA user_version"), 3);
    // Still one row: a second run of step 1 would have failed on CREATE TABLE a or added another.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM a"), 1);
}

TEST_F(StoreTest, TheAuditTrailAndTheDecisionsCannotBeChanged) {
    auto store = Open();
    ASSERT_TRUE(store);
    // SQLite's triggers fire once per row touched, so an UPDATE or DELETE on an empty table would
    // pass without a word. These three calls leave rows in audit and one in decisions for the
    // guards to protect.
    ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow));
    const auto id =
        store->AddProposal({"paul", "totem", SetOf(kPrices), "st-1", {"st-1"}, true}, kNow);
    ASSERT_TRUE(id);
    ASSERT_TRUE(store->Decide(*id, ProposalState::Pending, Action::Approve, "claire", "", kNow));
    RawDb raw(path);
    // INSERT OR REPLACE is tried as well because it removes the row that holds the same id, and
    // SQLite fires no delete trigger for that unless recursive triggers are on. A guard on UPDATE
    // and DELETE alone would let it rewrite row 1.
    for (const char* sql : {
             "UPDATE audit SET user = 'mallory'",
             "DELETE FROM audit",
             "INSERT OR REPLACE INTO audit (id, at_ms, user, action, station, display, version, "
             "detail) VALUES (1, 0, 'mallory', 'proposal', '', '', '', '')",
             "UPDATE decisions SET user = 'paul'",
             "DELETE FROM decisions",
             "INSERT OR REPLACE INTO decisions (id, proposal_id, user, at_ms, action, reason) "
             "VALUES (1, 1, 'paul', 0, 'approval', '')",
         }) {
        // Exec gives "" when the statement ran, so one that got through fails the search for
        // "append-only" as surely as one refused for another reason.
        const std::string error = raw.Exec(sql);
        EXPECT_NE(error.find("append-only"), std::string::npos) << sql << " → " << error;
    }
    EXPECT_EQ(raw.Int("SELECT count(*) FROM audit WHERE user = 'mallory'"), 0);
    // The decision is still there under its first user: neither the deletion nor the replacement
    // took effect halfway.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM decisions WHERE user = 'claire'"), 1);
    // New entries still go in.
    EXPECT_EQ(raw.Exec("INSERT INTO audit (at_ms, user, action, station, display, version, detail) "
                       "VALUES (1, 'x', 'group', '', '', '', '')"),
              "");
}

TEST_F(StoreTest, KeepsWhatTheStationsSaidAcrossARestart) {
    {
        // The end of this block destroys the store, so everything checked after it has been read
        // back from the file.
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->SetGroup("st-1", "nord", "admin", kNow - minutes(60)));
        ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow - minutes(30)));
        // By position, as the checks below read them back: display, version, state, prices shown,
        // shown since, next try, message, time of receipt, version shown. Here v2 failed while the
        // display still shows the prices of v1.
        DisplayReport r =
            KeptReport({"route", "v2", SetProgress::Failed, kPrices, kNow - minutes(20),
                        kNow + minutes(1), "l'afficheur ne répond pas", kNow - minutes(2), "v1"});
        ASSERT_TRUE(store->RecordReport("st-1", r));
        // The same report for a second display, with no prices shown. It is cleared at the end of
        // the block, so it must be missing from the facts and yet present in the trail.
        r.display = "boutique";
        r.said.shown.reset();
        ASSERT_TRUE(store->RecordReport("st-1", r));
        // A set on the broker that head office did not publish: in the trail,
        // never what head office wants.
        ASSERT_TRUE(
            store->RecordForeign("st-1", Wanted("route", "20301231T000000.000Z-0badc10c", kPrices,
                                                kNow + minutes(5), kNow - minutes(3))));
        ASSERT_TRUE(store->RecordStatus("st-2", Presence::Offline, kNow - minutes(15)));
        ASSERT_TRUE(store->ClearReport("st-1", "boutique", kNow));
    }
    auto store = Open();
    const auto facts = store->LoadFacts();
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->size(), 2u);
    // The order counts: st-1 comes first and st-2 second, and the checks below rely on these
    // positions.
    const StationFacts& s = (*facts)[0];
    EXPECT_EQ(s.station, "st-1");
    EXPECT_EQ(s.group, "nord");
    EXPECT_EQ(s.presence, Presence::Online);
    EXPECT_EQ(s.presenceSince, kNow - minutes(30));
    // One report, that of "route": the one of "boutique" was recorded and then cleared.
    ASSERT_EQ(s.reports.size(), 1u);
    EXPECT_EQ(s.reports[0].said.state, SetProgress::Failed);
    EXPECT_EQ(s.reports[0].said.shown, kPrices);
    EXPECT_EQ(s.reports[0].ShownSince(), kNow - minutes(20));
    EXPECT_EQ(s.reports[0].RetryAt(), kNow + minutes(1));
    EXPECT_EQ(s.reports[0].message, "l'afficheur ne répond pas");
    EXPECT_EQ(s.reports[0].receivedAt, kNow - minutes(2));
    EXPECT_EQ(s.reports[0].said.shownVersion, "v1");
    // The set seen by RecordForeign was not published from here, so nothing is wanted of the
    // station although the trail mentions that set.
    EXPECT_TRUE(s.wanted.empty());
    EXPECT_EQ((*facts)[1].presence, Presence::Offline);
    // Each of them in the trail, with the exact prices where there were some.
    const auto audit = store->Audit(std::nullopt, 100);
    ASSERT_TRUE(audit);
    std::vector<std::string> actions;
    for (const auto& e : *audit) actions.push_back(e.action);
    // In the order of writing, not of the times given: the status of st-2, dated 15 minutes before
    // kNow, follows a report received 2 minutes before it. The last "report" is the clearing of
    // "boutique".
    EXPECT_EQ(actions, (std::vector<std::string>{"group", "status", "report", "report", "foreign",
                                                 "status", "report"}));
    EXPECT_EQ((*audit)[2].prices, kPrices);
    EXPECT_FALSE((*audit)[3].prices);  // nothing shown, nothing recorded as shown
    EXPECT_EQ((*audit)[4].version, "20301231T000000.000Z-0badc10c");
    EXPECT_EQ((*audit)[4].prices, kPrices);
}

TEST_F(StoreTest, TakesABatchOfFactsInOneGo) {
    auto store = Open();
    // ReadFleetMessage turns a topic and its payload into one fact, or into nothing when it cannot
    // read them, which is why the three are checked before they are dereferenced.
    const auto status = ReadFleetMessage("totem/v1/st-1/status", "online", kNow);
    const auto wanted = ReadFleetMessage("totem/v1/st-1/route/desired",
                                         R"({"version":"v2","prices":{"sp98":"1,899"}})", kNow);
    // An empty payload on a "reported" topic says that the report was cleared.
    const auto gone = ReadFleetMessage("totem/v1/st-2/route/reported", "", kNow);
    ASSERT_TRUE(status && wanted && gone);
    // Three kinds of fact and two stations in a single call. The trail keeps one row for each of
    // them, in the order of the list.
    ASSERT_TRUE(store->Record({*status, *wanted, *gone}));
    const auto facts = store->LoadFacts();
    ASSERT_EQ(facts->size(), 1u);  // a cleared report says nothing of its station
    EXPECT_EQ((*facts)[0].presence, Presence::Online);
    EXPECT_TRUE((*facts)[0].wanted.empty());  // a set from the broker is not head office's
    const auto audit = store->Audit(std::nullopt, 10);
    ASSERT_EQ(audit->size(), 3u);
    EXPECT_EQ((*audit)[1].action, "foreign");
    EXPECT_EQ((*audit)[2].action, "report");
    // The clearing has its row even though st-2 had no report to clear and does not appear in the
    // facts.
    EXPECT_EQ((*audit)[2].detail, "cleared");
}

// A station that floods: its hour's rows, then one row that says so and one
// that counts the rest; head office's own rows whatever it sends.
TEST_F(StoreTest, AStationAddsSoManyRowsAnHourAndTheRestIsCounted) {
    auto store = Open();
    // Three rows per station and hour, small enough for the whole trail to be written out below.
    store->LimitStationAudit(3);
    std::vector<FleetFact> flood;
    // One message a millisecond, so 20,000 of them take 20 seconds and stay within the same hour.
    // The presence alternates, so no message merely repeats the one before it.
    for (int i = 0; i < 20'000; ++i)
        flood.push_back(*ReadFleetMessage("totem/v1/st-1/status", i % 2 ? "online" : "offline",
                                          kNow + std::chrono::milliseconds(i)));
    ASSERT_TRUE(store->Record(flood));
    ASSERT_TRUE(store->SetGroup("st-1", "nord", "admin", kNow + minutes(1)));
    // The first message of the station in a later hour, 61 minutes on. Recording it is what brings
    // out the summary of the hour that ended.
    ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow + minutes(61)));
    const auto audit = store->Audit(std::nullopt, 100);
    ASSERT_TRUE(audit);
    std::vector<std::string> actions;
    for (const auto& e : *audit) actions.push_back(e.action);
    // Three rows allowed, then "limit" once for the thousands that follow. The group is written
    // although the station is over its limit, since the change comes from an admin. The summary of
    // the old hour goes in before the first status of the new one.
    EXPECT_EQ(actions, (std::vector<std::string>{"status", "status", "status", "limit", "group",
                                                 "summary", "status"}));
    // 20,000 messages less the 3 written makes 19,997. The "limit" row is not a message and does
    // not change the count.
    EXPECT_EQ((*audit)[5].detail,
              "19997 messages de la station non inscrits dans l'heure de "
              "2026-12-24T06:00:00.000Z");
    EXPECT_EQ((*store->LoadFacts())[0].presence, Presence::Online);  // the state still follows
}

// Each row linked to the one before: an edit with the guards dropped, as
// whoever holds the file could, is found where it was made.
TEST_F(StoreTest, TheAuditTrailIsChainedAndAnEditedRowIsFound) {
    {
        // Rows of a release without the chain.
        auto store = Open();
        // This becomes row 1 of the trail, and its link is erased below.
        ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow));
    }
    RawDb raw(path);
    {
        // Written as they were, without a link.
        ASSERT_EQ(raw.Exec("DROP TRIGGER audit_no_update"), "");
        // Possible only with the trigger gone. The DROP lasts: opening the store again does not
        // bring the trigger back, as no migration is due, and that is why the edits further down
        // go through.
        ASSERT_EQ(raw.Exec("UPDATE audit SET link = NULL"), "");
    }
    // The rows added from here on are linked although the one before them has no link: 2 is the
    // status, 3 the group, 4 the report.
    auto store = Open();
    ASSERT_TRUE(store->RecordStatus("st-1", Presence::Offline, kNow + minutes(1)));
    ASSERT_TRUE(store->SetGroup("st-1", "nord", "admin", kNow + minutes(2)));
    ASSERT_TRUE(store->RecordReport(
        "st-1",
        KeptReport({"totem", "v1", SetProgress::Applied, kPrices, kNow, {}, "", kNow, "v1"})));
    auto check = store->VerifyAudit();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->rows, 4);
    // The id of the first row that carries a link. Row 1 is counted among the four rows, but its
    // missing link is no break.
    EXPECT_EQ(check->chainedFrom, 2);
    EXPECT_FALSE(check->brokenAt);

    ASSERT_EQ(raw.Exec("UPDATE audit SET sp98 = '9,002' WHERE id = 4"), "");
    check = store->VerifyAudit();
    ASSERT_TRUE(check);
    // The price is part of what the link covers, and the break is given by the id of the row.
    EXPECT_EQ(check->brokenAt, 4);
    // Putting the exact text back mends the chain, so each of the following edits is tried on its
    // own.
    ASSERT_EQ(raw.Exec("UPDATE audit SET sp98 = '1,899' WHERE id = 4"), "");
    ASSERT_EQ(raw.Exec("UPDATE audit SET detail = 'sud' WHERE id = 3"), "");
    // The row edited is named, not the one after it, which has kept its own content.
    EXPECT_EQ(store->VerifyAudit()->brokenAt, 3);
    ASSERT_EQ(raw.Exec("UPDATE audit SET detail = 'nord' WHERE id = 3"), "");
    EXPECT_FALSE(store->VerifyAudit()->brokenAt);
    ASSERT_EQ(raw.Exec("DROP TRIGGER audit_no_delete"), "");
    // A deleted row cannot be named. The break shows at row 4, whose link followed on from row 3,
    // although row 4 itself has not changed.
    ASSERT_EQ(raw.Exec("DELETE FROM audit WHERE id = 3"), "");
    EXPECT_EQ(store->VerifyAudit()->brokenAt, 4);
}

// Every head that was news, kept as the trail is; what head office knew of
// each station's journal is known again after a restart.
TEST_F(StoreTest, KeepsEveryJournalHeadAndItsAlarmAcrossARestart) {
    // Builds the fact of a journal head as if its verdict had already been given: the verdict is
    // an argument, and HeadAlarm decides whether it counts as an alarm. The hash is one letter
    // repeated 64 times, easy to recognise in the checks.
    auto head = [](std::int64_t place, char hash, fleet::HeadVerdict v, Instant at) {
        FleetFact f;
        f.kind = FleetFact::Head;
        f.station = "st-1";
        f.display = "totem";
        f.at = at;
        f.journal = wire::JournalReported{std::string(64, hash), place, "k1", true};
        f.head = v;
        f.newAlarm = fleet::HeadAlarm(v);
        return f;
    };
    {
        auto store = Open();
        ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow));
        // The journal goes from rank 20 to rank 5 under another hash, then moves on normally to
        // rank 6. The last head is an ordinary one, so the alarm must survive a good head that
        // comes after it.
        ASSERT_TRUE(store->Record({head(20, 'a', fleet::HeadVerdict::First, kNow),
                                   head(5, 'b', fleet::HeadVerdict::Replaced, kNow + minutes(1)),
                                   head(6, 'c', fleet::HeadVerdict::Advanced, kNow + minutes(2))}));
    }
    auto store = Open();
    const auto facts = store->LoadFacts();
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->size(), 1u);
    const StationFacts& s = (*facts)[0];
    ASSERT_TRUE(s.journalHead);
    // The head is the latest one received, at rank 6, while the mark below dates from the one
    // before: the two are kept apart, and an advance does not lift the mark.
    EXPECT_EQ(s.journalHead->place, 6);
    EXPECT_EQ(s.journalHead->head, std::string(64, 'c'));
    EXPECT_EQ(s.journalMark, fleet::HeadVerdict::Replaced);
    EXPECT_EQ(s.journalMarkSince, kNow + minutes(1));
    const auto audit = store->Audit(std::nullopt, 100);
    // The status and the replaced journal. The first head and the one that advanced have no row
    // here; they are found in journal_heads alone.
    ASSERT_EQ(audit->size(), 2u);
    EXPECT_EQ((*audit)[1].action, "journal");
    // rfind from position 0 tests a prefix. The hash is shortened in the words, and the rank is
    // that of the head which raised the alarm, 5, not of the latest.
    EXPECT_EQ((*audit)[1].detail.rfind("journal remplacé : tête bbbbbbbbbbbbbbbb… au rang 5", 0),
              0u)
        << (*audit)[1].detail;
    // Taken as it is by an admin: the mark is over, the head kept stays.
    ASSERT_TRUE(store->AcceptJournal("st-1", *s.journalHead, "ana", kNow + minutes(3)));
    // Closed before it is opened again, so that the acceptance is read from the file. In the
    // single line `store = Open()` the new store would open while the old one still lived.
    store.reset();
    store = Open();
    const auto after = store->LoadFacts();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->at(0).journalMark);
    EXPECT_EQ(after->at(0).journalHead->place, 6);
    EXPECT_EQ(store->Audit(std::nullopt, 100)->back().user, "ana");
    RawDb raw(path);
    // Three heads received and one row for the acceptance: lifting the mark adds a row and changes
    // none of those before it.
    EXPECT_EQ(raw.Int("SELECT count(*) FROM journal_heads"), 4);
    for (const char* sql : {"UPDATE journal_heads SET place = 30", "DELETE FROM journal_heads"})
        EXPECT_NE(raw.Exec(sql).find("append-only"), std::string::npos) << sql;
}

TEST_F(StoreTest, AProposalMovesOnlyFromTheStateItWasDecidedOn) {
    auto store = Open();
    // The targets are kept as they were typed, beside the list of stations they stood for. The
    // last field asks for a validation: true here, so an approval comes first, and false for the
    // second proposal, which is published straight from Pending.
    const NewProposal asked{"paul",
                            "totem",
                            SetOf(kPrices, kNow + minutes(60)),
                            "groupe:nord st-9",
                            {"st-1", "st-2", "st-9"},
                            true};
    const auto id = store->AddProposal(asked, kNow);
    ASSERT_TRUE(id);
    auto p = store->Proposal(*id);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->state, ProposalState::Pending);
    EXPECT_EQ(p->stations, asked.stations);
    EXPECT_EQ(p->set.at, asked.set.at);
    EXPECT_EQ(p->targets, "groupe:nord st-9");

    // Two valideurs decide at once on the same pending proposal: the second
    // finds it changed, and nothing of theirs is written.
    ASSERT_TRUE(store->Decide(*id, ProposalState::Pending, Action::Approve, "claire", "", kNow));
    // The caller passes the state it saw when it decided. The proposal is Approved by now and no
    // longer Pending, so the rejection is turned down as a conflict.
    const auto late =
        store->Decide(*id, ProposalState::Pending, Action::Reject, "marc", "trop cher", kNow);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, Code::Conflict);
    EXPECT_EQ(store->Proposal(*id)->state, ProposalState::Approved);

    // The version is built on head office's own sequence, one per publication.
    const auto versionOf = [](std::uint64_t sequence) { return "v" + std::to_string(sequence); };
    // The store hands its next sequence number to the function and keeps the text it returns as
    // the version. The function is given by the caller, so the expected versions can be as plain
    // as v1 and v2.
    ASSERT_EQ(store->Publish(*id, ProposalState::Approved, "paul", kNow + minutes(1), versionOf),
              "v1");
    p = store->Proposal(*id);
    EXPECT_EQ(p->state, ProposalState::Published);
    EXPECT_EQ(p->set.version, "v1");
    // The proposal is already Published, so it cannot be published twice from Approved. The
    // refusal uses up no number: the next publication gets v2, not v3.
    EXPECT_EQ(store->Publish(*id, ProposalState::Approved, "paul", kNow, versionOf).error().code,
              Code::Conflict);
    // A later publication to st-2 alone; a foreign set seen for st-1 after it.
    const auto second = store->AddProposal(
        {"paul", "totem", SetOf(kOther), "st-2", {"st-2"}, false}, kNow + minutes(2));
    ASSERT_TRUE(second);
    ASSERT_EQ(store->Publish(*second, ProposalState::Pending, "paul", kNow + minutes(2), versionOf),
              "v2");
    // Later than both publications. If the latest set seen won, st-1 would now want kOther, and
    // the loop below would find it.
    ASSERT_TRUE(store->RecordForeign(
        "st-1", Wanted("totem", "20301231T000000.000Z-0badc10c", kOther, {}, kNow + minutes(3))));
    // What head office now wants on each of its stations: its latest
    // publication there, whatever the broker held.
    const auto facts = store->LoadFacts();
    // None of the three stations has sent a status or a report. They are known because a set was
    // published to them, st-9 included, which was targeted by its name.
    ASSERT_EQ(facts->size(), 3u);
    for (const auto& s : *facts) {
        ASSERT_EQ(s.wanted.size(), 1u) << s.station;
        const bool later = s.station == "st-2";
        EXPECT_EQ(s.wanted[0].set.version, later ? "v2" : "v1") << s.station;
        EXPECT_EQ(s.wanted[0].Prices(), later ? kOther : kPrices) << s.station;
        // The first set takes effect an hour after kNow, the second has no time of its own. Each
        // station keeps the time of its own publication, 1 or 2 minutes after kNow.
        EXPECT_EQ(s.wanted[0].set.at, later ? std::nullopt : std::optional(kNow + minutes(60)));
        EXPECT_EQ(s.wanted[0].publishedAt, kNow + minutes(later ? 2 : 1));
    }
    EXPECT_EQ(store->PublishedVersions(), (std::vector<std::string>{"v1", "v2"}));
    // Ids are given in rising order, so the one after the latest proposal does not exist yet.
    EXPECT_EQ(store->Proposal(*second + 1).error().code, Code::NotFound);
    EXPECT_EQ(store->Proposals(ProposalState::Published)->size(), 2u);
    EXPECT_TRUE(store->Proposals(ProposalState::Pending)->empty());

    // The limit keeps the oldest rows. The trail holds more than three by now, and those returned
    // are the story of the first proposal.
    const auto audit = store->Audit(std::nullopt, 3);
    ASSERT_EQ(audit->size(), 3u);
    EXPECT_EQ((*audit)[0].action, "proposal");
    EXPECT_EQ((*audit)[0].user, "paul");
    // The detail names the stations themselves. The targets as typed, "groupe:nord st-9", would
    // not say later who was in the group that day.
    EXPECT_NE((*audit)[0].detail.find("st-1 st-2 st-9"), std::string::npos);
    EXPECT_EQ((*audit)[1].action, "approval");
    EXPECT_EQ((*audit)[1].user, "claire");
    EXPECT_EQ((*audit)[2].action, "publication");
    EXPECT_EQ((*audit)[2].version, "v1");
    EXPECT_EQ((*audit)[2].detail, "3 stations : st-1 st-2 st-9");
    EXPECT_EQ((*audit)[2].prices, kPrices);
    EXPECT_EQ((*audit)[2].proposal, *id);
}

TEST_F(StoreTest, TheAuditIsReadFromADateAndExportedAsCsv) {
    {
        auto store = Open();
        // Two hours before kNow, so it must be left out of the reading that starts at kNow.
        ASSERT_TRUE(store->RecordStatus("st-1", Presence::Online, kNow - minutes(120)));
        ASSERT_TRUE(store->AddProposal(
            {"paul", "totem", SetOf(kPrices, {}, true), "st-1", {"st-1"}, true}, kNow));
        // Rejected with nothing shown, so the price cells stay empty. The message has a comma and
        // quotes, which the CSV has to escape, and the "=" that opens it ends up in the middle of
        // its cell.
        const DisplayReport r = KeptReport({"totem",
                                            "v2",
                                            SetProgress::Rejected,
                                            std::nullopt,
                                            {},
                                            {},
                                            "=HYPERLINK(\"x\"), refusé",
                                            kNow + minutes(1),
                                            ""});
        ASSERT_TRUE(store->RecordReport("st-1", r));
        ASSERT_TRUE(store->SetGroup("st-1", "=1+1", "admin", kNow + minutes(2)));
    }
    // A reader opens it as it is, while the service may write.
    auto reader = Store::Open(path, Store::Mode::Read);
    ASSERT_TRUE(reader) << reader.error().words;
    std::vector<AuditEntry> since;
    // The start is included: the proposal dated exactly kNow is the first of the three rows, and
    // the rows come one by one to the function.
    ASSERT_TRUE((*reader)->ForEachAudit(kNow, [&](const AuditEntry& e) { since.push_back(e); }));
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[0].action, "proposal");

    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    // Written under a known time zone, so that the local column does not depend on the machine:
    // Paris is an hour ahead of UTC in December, and 06:00Z reads 07:00+01:00. The zone is taken
    // back right after, for the tests that follow in the same process.
    const std::string csv = AuditCsv(since);
    ::unsetenv("TZ");
    ::tzset();
    // A price has a comma in it and is therefore quoted, and quotes inside a cell are doubled. The
    // apostrophe goes only before a cell that begins with "=": the group's name gets one, the
    // report's detail does not, as it begins with "rejected".
    EXPECT_EQ(
        csv,
        "at_utc,at_local,user,action,proposal,station,display,version,sp98,sp95,super,go,"
        "gpl,go_froid,detail\r\n"
        "2026-12-24T06:00:00.000Z,2026-12-24T07:00:00+01:00,paul,proposal,1,,totem,,\"1,899\","
        ",,\"1,659\",,,cibles : st-1 (1 station : st-1) ; hors format forcé ; validation "
        "demandée\r\n"
        "2026-12-24T06:01:00.000Z,2026-12-24T07:01:00+01:00,,report,,st-1,totem,v2,,,,,,,"
        "\"rejected : =HYPERLINK(\"\"x\"\"), refusé\"\r\n"
        // A spreadsheet would run it as a formula.
        "2026-12-24T06:02:00.000Z,2026-12-24T07:02:00+01:00,admin,group,,st-1,,,,,,,,,'=1+1\r\n");
    // No entries still gives the header line, so an empty export is a readable file.
    EXPECT_EQ(AuditCsv({}), AuditCsvHeader());
}

// People read the codes the store keeps in a detail in French; the CSV keeps
// them as they are (above).
TEST(AuditDetail, TheStoresCodesReadInFrench) {
    // The action decides how a detail is read: "online" is a code under "status" and somebody's
    // word under "group". Only the code at the head is translated, and what follows " : " stays as
    // it was.
    const struct {
        const char* action;
        const char* detail;
        const char* words;
    } cases[] = {
        {"report", "applied : l'afficheur a accepté les prix",
         "affiché : l'afficheur a accepté les prix"},
        {"report", "sending", "en cours d’envoi"},
        {"report", "pending : prévu à 06:00", "en attente : prévu à 06:00"},
        {"report", "rejected : prix hors format", "refusé par la station : prix hors format"},
        {"report", "unknown", "état inconnu"},
        {"report", "cleared", "effacé"},
        {"wanted", "cleared", "effacé"},
        {"wanted", "", ""},
        {"status", "online", "en ligne"},
        {"status", "offline", "hors ligne"},
        {"status", "unknown", "présence inconnue"},
        // Already words: a group's name, a proposal's targets.
        {"group", "online", "online"},
        {"proposal", "cibles : st-1 (1 station : st-1)", "cibles : st-1 (1 station : st-1)"},
    };
    for (const auto& c : cases) {
        AuditEntry e;
        e.action = c.action;
        e.detail = c.detail;
        EXPECT_EQ(DetailWords(e), c.words) << c.action << " " << c.detail;
    }
    // Every state a report can carry has its words: a new one without them
    // would show its code.
    for (const auto& [progress, code, words, page] : wire::kSetStateTable) {
        AuditEntry e;
        e.action = "report";
        e.detail = code;
        EXPECT_NE(DetailWords(e), code);
        // Only Unknown may read "état inconnu". Any other code with these words would have fallen
        // back on them for want of its own.
        if (progress != SetProgress::Unknown) {
            EXPECT_NE(DetailWords(e), "état inconnu") << code;
        }
    }
}

}  // namespace
}  // namespace totem::office
