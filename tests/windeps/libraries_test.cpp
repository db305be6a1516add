// The compiled libraries, each doing in a Windows process what the station
// service asks of it: the journal's SQLite in WAL mode, OpenSSL's digests,
// RE2's price patterns (with the Unicode tables Debian's build generates).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <re2/re2.h>
#include <sqlite3.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of its own under %TEMP%, removed at the end.
class TempDir {
public:
    TempDir()
        : path_(fs::temp_directory_path() /
                ("totem-windeps-" + std::to_string(GetCurrentProcessId()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// The first column of the first row of `sql`, or the error.
std::string QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string out = "(no row)";
    if (sqlite3_step(stmt) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

TEST(SQLite, WalJournalShowsACommittedRowToASecondConnection) {
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    TempDir dir;
    const std::string file = (dir.Path() / "journal.sqlite").string();
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &writer, flags, nullptr), SQLITE_OK);
    EXPECT_EQ(QueryText(writer, "PRAGMA journal_mode=WAL"), "wal");
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA synchronous=FULL; CREATE TABLE sets(prices TEXT NOT NULL);"
                           "BEGIN; INSERT INTO sets VALUES('SP98 1.859'); COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    // The commit sits in the WAL file until a checkpoint: the reader sees it
    // through the shared-memory index, which is what Windows must provide.
    EXPECT_TRUE(fs::exists(file + "-wal"));
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(QueryText(reader, "SELECT prices FROM sets"), "SP98 1.859");
    sqlite3_close(reader);
    sqlite3_close(writer);
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return "(failed)";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

TEST(OpenSSL, Sha256MatchesTheStandardsTestVectors) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(RE2, PricePatternsAndUnicodeClasses) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {R"(\d\.\d{3})", "1.859", true},
        {R"(\d\.\d{3})", "1,859", false},
        {R"(\d\.\d{3})", "1.85", false},
        // The generated tables: letter classes and case folding beyond ASCII.
        {R"(\p{Lu}\p{Ll}+)", "Éloïse", true},
        {R"(\p{Lu}\p{Ll}+)", "éloïse", false},
        {R"((?i)gazole élevé)", "GAZOLE ÉLEVÉ", true},
        {R"(\p{Greek}+)", "αβγ", true},
    };
    for (const auto& c : cases) {
        const RE2 re(c.pattern);
        ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
        EXPECT_EQ(RE2::FullMatch(c.text, re), c.matches) << c.pattern << " on " << c.text;
    }
    std::string product;
    double price = 0;
    EXPECT_TRUE(RE2::FullMatch("SP98=1.859", R"((\w+)=(\d\.\d{3}))", &product, &price));
    EXPECT_EQ(product, "SP98");
    EXPECT_DOUBLE_EQ(price, 1.859);
}

}  // namespace
