#pragma once
// Runs one of our command-line tools as a script would, and collects what it
// printed and how it ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ports_home.h"

extern char** environ;

namespace totem::testing {

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool was killed or did not start
    std::string out;
    std::string err;
};

// Where the tool's standard descriptors go; by default to files the run reads.
struct ToolIo {
    std::string stdoutPath;  // instead of the collected file ("/dev/full"...)
    bool closeStderr = false;
    int stderrFd = -1;  // an open descriptor to give as stderr (a pipe's end)
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ostringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
}

// A started tool; Wait() collects it.
class Tool {
public:
    Tool(const std::string& program, const std::vector<std::string>& args, const ToolIo& io = {})
        : out_(dir_.Path() / "out"), err_(dir_.Path() / "err") {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = io.stdoutPath.empty() ? out_.string() : io.stdoutPath;
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (io.closeStderr)
            posix_spawn_file_actions_addclose(&files, 2);
        else if (io.stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&files, io.stderrFd, 2);
        else
            posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Tool() {
        if (pid_ > 0) Wait();
    }

    pid_t Pid() const { return pid_; }
    // What the tool has written on stderr so far, while it runs.
    std::string ErrSoFar() const { return Slurp(err_); }

    ToolRun Wait() {
        ToolRun r;
        if (pid_ > 0) {
            int ws = 0;
            waitpid(pid_, &ws, 0);
            pid_ = 0;
            r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        }
        r.out = Slurp(out_);
        r.err = Slurp(err_);
        return r;
    }

private:
    TempDir dir_;
    std::filesystem::path out_, err_;
    pid_t pid_ = 0;
};

inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       const ToolIo& io = {}) {
    return Tool(program, args, io).Wait();
}

// One variable of this process's environment, which the tools it starts
// inherit, set for the length of a scope and then put back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace totem::testing
