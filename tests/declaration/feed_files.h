#pragma once
// Feeds the tests make: a private folder, ZIP files written with libzip.
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace totem::declaration::testing {

// A folder of its own for one test, removed after.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "totem-feed-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct ZipEntry {
    std::string name;
    std::string content;
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// Writes a ZIP of the entries (none: an empty archive).
inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) throw std::runtime_error("zip_open");
    for (const ZipEntry& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.method, 9) != 0) {
            const std::string why = zip_strerror(z);
            zip_discard(z);
            throw std::runtime_error("zip_file_add: " + why);
        }
    }
    if (entries.empty()) {
        // libzip writes nothing for an archive with no entries: write the
        // end-of-directory record alone.
        zip_discard(z);
        std::ofstream(path, std::ios::binary)
            << std::string("PK\x05\x06", 4) << std::string(18, '\0');
        return;
    }
    if (zip_close(z) != 0) {
        const std::string why = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("zip_close: " + why);
    }
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("write " + path.string());
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace totem::declaration::testing
