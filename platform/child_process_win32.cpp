/*
 * Starts the child with CreateProcessW, its output and error going into two pipes, each emptied by
 * a thread of its own while the calling thread waits for the process and watches the stop request
 * and the time limit. The command line is put together by Quote, because Windows hands a program
 * one text and not a list. The order at the end matters: the process has to be over before the
 * readers can be joined, and the readers joined before their texts are used.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "link/windows_text.h"
#include "platform/child_process.h"

namespace totem::platform {

namespace {

constexpr DWORD kTickMs = 50;

// Owns one handle and closes it once. Both null and INVALID_HANDLE_VALUE count as nothing to
// close, since the Windows calls used here report failure with one or the other. Out() is for
// filling an empty Handle: what was in it is overwritten, not closed.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE* Out() { return &h_; }
    HANDLE Get() const { return h_; }
    void Close() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

ChildError Failure(ChildCode code, std::string words, DWORD error = 0) {
    std::string system;
    if (error != 0) {
        wchar_t* text = nullptr;
        // The system allocates the text, so it has to be given back with LocalFree. If there is no
        // message for the code, `text` stays null and the system's words stay empty. Messages end
        // with a line break, which is cut off below.
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (text) {
            system = win::Utf8(text);
            LocalFree(text);
            while (!system.empty() && (system.back() == '\n' || system.back() == '\r'))
                system.pop_back();
        }
    }
    return {code, std::move(words), std::move(system)};
}

// One argument as the child's CommandLineToArgvW reads it back.
void Quote(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument has to be written as "" or it would vanish from the list. Without a blank,
    // a tab or a quote the argument goes in as it is, backslashes included.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so they are counted and written once
        // the next character is known. One backslash before a quote becomes three and then the
        // quote: two for the backslash, one to escape the quote. Before any other character their
        // number is unchanged.
        line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled: the folder `C:\my dir\`
    // ends in two of them, then the quote. With a single one, the quote would be read as part of
    // the argument.
    line.append(slashes * 2, L'\\');
    line += L'"';
}

// Reads a pipe to its end on a thread of its own, keeping `limit` bytes.
std::thread Drain(HANDLE pipe, std::string& into, std::size_t limit) {
    // Two threads because these reads block: reading one pipe to its end first could leave the
    // child stuck on the other, full one. Past the limit the bytes are still read but dropped, for
    // the same reason. `into` is held by reference, so the thread must be joined before the text
    // is used or destroyed.
    return std::thread([pipe, &into, limit] {
        char buffer[16384];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            const std::size_t room = into.size() < limit ? limit - into.size() : 0;
            into.append(buffer, std::min<std::size_t>(room, got));
        }
    });
}

}  // namespace

tl::expected<ChildEnd, ChildError> RunChild(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const ChildOptions& options) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite, nul;
    if (!CreatePipe(outRead.Out(), outWrite.Out(), &inherit, 0) ||
        !CreatePipe(errRead.Out(), errWrite.Out(), &inherit, 0)) {
        return tl::unexpected(Failure(ChildCode::NotStarted, "tube impossible", GetLastError()));
    }
    // Both ends of the pipes were created inheritable; the reading ends are for this process
    // alone.
    SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    *nul.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    // Only these three handles go to the child, whatever else is inheritable.
    HANDLE given[] = {nul.Get(), outWrite.Get(), errWrite.Get()};
    SIZE_T size = 0;
    // This first call is meant to fail: it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // The list refers to `given` without copying it, so the array has to stay in place until the
    // list is deleted.
    const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  given, sizeof given, nullptr, nullptr);
    STARTUPINFOEXW start{};
    // The size of the extended structure, not of the plain one inside it; it goes with the
    // EXTENDED_STARTUPINFO_PRESENT flag, which is set only when there is a list.
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = nul.Get();
    start.StartupInfo.hStdOutput = outWrite.Get();
    start.StartupInfo.hStdError = errWrite.Get();
    if (listed) start.lpAttributeList = list;

    const std::wstring path = win::Wide(program);
    // CreateProcessW may write into the command line, so it needs a buffer of our own. The
    // program's path comes first, as the argument 0 the child expects.
    std::wstring line;
    Quote(line, path);
    for (const std::string& a : args) Quote(line, win::Wide(a));
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessW(
        path.c_str(), line.data(), nullptr, nullptr, TRUE,
        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
        nullptr, nullptr, &start.StartupInfo, &info);
    // Saved at once, before the clean-up of the list can change it.
    const DWORD madeError = GetLastError();
    if (listed) DeleteProcThreadAttributeList(list);
    if (!made) {
        return tl::unexpected(
            Failure(ChildCode::NotStarted, program + " : programme impossible à lancer", madeError));
    }
    Handle process(info.hProcess), thread(info.hThread);
    // Ours closed, the pipes end when the child's copies do.
    outWrite.Close();
    errWrite.Close();
    nul.Close();

    ChildEnd end;
    std::thread readers[] = {Drain(outRead.Get(), end.out, options.outputBytes),
                             Drain(errRead.Get(), end.err, options.outputBytes)};
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    std::optional<ChildError> killed;
    // Each turn waits up to 50 ms for the process to end, and the stop request and the limit are
    // looked at only after a turn in which it did not. A child that ends within the first turn is
    // therefore never stopped, and its result is kept.
    while (WaitForSingleObject(process.Get(), kTickMs) == WAIT_TIMEOUT) {
        if (options.stop && options.stop()) {
            killed = Failure(ChildCode::Stopped, "arrêté à la demande");
        } else if (std::chrono::steady_clock::now() > deadline) {
            killed = Failure(ChildCode::TimedOut, program + " : trop long, arrêté");
        }
        if (killed) {
            // TerminateProcess only asks for the end and returns; the wait makes sure the process
            // is gone.
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), INFINITE);
            break;
        }
    }
    // Joined for a killed child too, because the threads write into `end`, which goes away on
    // return.
    for (std::thread& t : readers) t.join();
    if (killed) return tl::unexpected(*killed);
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    // Windows exit codes are unsigned 32-bit values, so a crash code such as 0xC0000005 comes out
    // negative, here -1073741819.
    end.exitCode = static_cast<int>(code);
    return end;
}

std::string OwnProgramFolder() {
    wchar_t path[MAX_PATH * 2] = {};
    // A null module means the executable of this process. On failure n is 0, so the text is empty,
    // no slash is found and the result is "".
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring self(path, n);
    const auto slash = self.find_last_of(L"\\/");
    // Cut before the last separator of either kind: `C:\app\x.exe` gives `C:\app`.
    return slash == std::wstring::npos ? std::string() : win::Utf8(self.substr(0, slash));
}

}  // namespace totem::platform
