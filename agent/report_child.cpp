/*
 * Draws a report by running another program and reading back the file it wrote. ChildReportSource
 * returns a function that creates a temporary file, passes its path among the arguments, waits for
 * the child and returns the file's bytes. A failure to launch, a non-zero exit or an unreadable
 * file each comes back as an error with words for the user. The temporary file lives as long as
 * the call, so each way out removes it.
 */
#include "agent/report_child.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "platform/utc_time.h"

namespace totem::agent {

namespace {

namespace fs = std::filesystem;

// The child writes into a file of ours, read back and removed whatever
// became of the child.
class TempFile {
public:
    explicit TempFile(const std::string& dir) {
        std::error_code ec;
        const fs::path base = dir.empty() ? fs::temp_directory_path(ec) : fs::path(dir);
        std::string pattern = (base / "totem-rapport-XXXXXX").string();
        // mkstemp replaces the XXXXXX in place and creates the file, so the name is reserved
        // before the child starts. The child is given only the path, hence the descriptor is
        // closed at once. On failure path_ stays empty, which the caller must test.
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            path_ = pattern;
        }
    }
    ~TempFile() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }
    // A copy would remove the same file, possibly while the other object still needs it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

Error Failed(std::string words, std::string system = {}) {
    return {Code::Report, std::move(words), std::move(system)};
}

// What the tool said on stderr, without its name: "journal illisible : …".
std::string ToolWords(std::string text, int exitCode) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // For example, a warning line followed by "totem-journal : journal illisible" gives "journal
    // illisible"; without a line break the whole text is kept.
    const auto last = text.rfind('\n');
    if (last != std::string::npos) text.erase(0, last + 1);  // the failure is said last
    for (const char* name : {"totem-journal : ", "totem-journal.exe : "}) {
        if (text.rfind(name, 0) == 0) text.erase(0, std::string_view(name).size());
    }
    if (text.empty()) return "totem-journal s'est arrêté (code " + std::to_string(exitCode) + ")";
    return text;
}

std::vector<std::string> Arguments(const ReportJob& job, const ChildReportSettings& s,
                                   const std::string& output) {
    std::vector<std::string> args = {"rapport", "--du", job.firstDay, "--au", job.lastDay,
                                     "--journal", s.journal, "-o", output};
    const report::ReportRequest& r = job.request;
    // These three are left out when empty, rather than passed as a flag with an empty value.
    if (!r.display.empty()) args.insert(args.end(), {"--display", r.display});
    if (!r.station.empty()) args.insert(args.end(), {"--station", r.station});
    if (!r.pdvId.empty()) args.insert(args.end(), {"--pdv", r.pdvId});
    if (job.csv) args.push_back("--csv");
    if (s.now) {
        args.insert(args.end(), {"--generated", platform::FormatRfc3339(
                                                    platform::Instant(s.now()), {},
                                                    platform::Precision::Seconds)});
    }
    return args;
}

}  // namespace

ReportSource ChildReportSource(ChildReportSettings settings) {
    return [s = std::move(settings)](const ReportJob& job) -> Result<std::string> {
        TempFile file(s.tempDir);
        if (file.Path().empty()) return tl::unexpected(Failed("fichier temporaire impossible"));
        platform::ChildOptions options;
        options.timeLimit = s.timeLimit;
        options.stop = job.abandoned;
        const auto end = platform::RunChild(s.program, Arguments(job, s, file.Path()), options);
        if (!end) {
            // Kept apart from the failures: ReportAnswer gives no response at all for Abandoned.
            if (end.error().code == platform::ChildCode::Stopped)
                return tl::unexpected(Error{Code::Abandoned, "rapport abandonné", {}});
            return tl::unexpected(Failed(end.error().words, end.error().system));
        }
        if (end->exitCode != 0) return tl::unexpected(Failed(ToolWords(end->err, end->exitCode)));
        // Read in one piece of its own size: a month's PDF is megabytes.
        std::error_code ec;
        const auto size = fs::file_size(file.Path(), ec);
        std::ifstream in(file.Path(), std::ios::binary);
        // A failed size leaves the buffer empty and ec set, which the test below refuses; a file
        // now shorter than its measured size fails the read.
        std::string bytes(ec ? 0 : static_cast<std::size_t>(size), '\0');
        if (ec || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return tl::unexpected(Failed("rapport écrit mais illisible"));
        return bytes;
    };
}

std::string ReportProgram() {
#ifdef _WIN32
    const char* name = "totem-journal.exe";
#else
    const char* name = "totem-journal";
#endif
    return (fs::path(platform::OwnProgramFolder()) / name).string();
}

}  // namespace totem::agent
