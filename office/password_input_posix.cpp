/*
 * Gets a new password from a given descriptor, or by asking twice on the controlling terminal,
 * then has it checked. Both ways read through the same line reader. While echo is off, two globals
 * and a handler on three signals make sure the terminal's settings can be put back.
 */
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "office/password_input.h"
#include "office/users.h"

namespace totem::office {
namespace {

// A line, byte by byte, so nothing past it is taken from a shared pipe.
Result<std::string> ReadLine(int fd) {
    // End of input closes the line as a newline does; an empty line is left to CheckNewPassword.
    std::string line;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return Fail(Code::Failed,
                        std::string("lecture du mot de passe : ") + std::strerror(errno));
        if (n == 0 || c == '\n') break;
        // Tested before adding, which leaves room for one extra byte: with a limit of 10, ten
        // characters and a carriage return pass, and the return is then taken off.
        if (line.size() > kMaxPasswordLength) {
            return Fail(Code::Refused, std::string("mot de passe trop long (au plus ") +
                                           std::to_string(kMaxPasswordLength) + " octets)");
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Echo comes back even when the person gives up with Ctrl+C.
int g_ttyFd = -1;
// Global because a signal handler receives nothing but the signal's number.
termios g_saved{};
void Restore(int signal) {
    if (g_ttyFd >= 0) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void Say(int fd, const std::string& text) {
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
}

Result<std::string> AskTwice(const std::string& userName) {
    // Works even when standard input is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return Fail(Code::Refused,
                    "pas de terminal pour demander le mot de passe : --password-fd N le lit sur "
                    "le descripteur N (0 : l'entrée standard)");
    termios quiet{};
    if (::tcgetattr(tty, &g_saved) != 0) {
        ::close(tty);
        return Fail(Code::Failed,
                    std::string("le terminal ne se règle pas : ") + std::strerror(errno));
    }
    quiet = g_saved;
    // Only echo goes: line editing and Ctrl+C still work.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // Set before the handlers are installed, since Restore relies on it.
    g_ttyFd = tty;
    struct sigaction restore {
    }, before[3];
    restore.sa_handler = Restore;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &restore, &before[i]);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);

    Say(tty, "Mot de passe de " + userName + " : ");
    auto first = ReadLine(tty);
    Say(tty, "\n");
    Result<std::string> second = std::string();
    if (first) {
        Say(tty, "Le même, une seconde fois : ");
        second = ReadLine(tty);
        Say(tty, "\n");
    }
    ::tcsetattr(tty, TCSAFLUSH, &g_saved);
    // The handlers stay until echo is back, and the descriptor is closed only after they are gone.
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &before[i], nullptr);
    g_ttyFd = -1;
    ::close(tty);
    if (!first) return first;
    if (!second) return second;
    if (*first != *second) return Fail(Code::Refused, "les deux mots de passe diffèrent");
    return first;
}

}  // namespace

Result<std::string> ReadNewPassword(const std::string& userName, std::optional<int> fd) {
    auto password = fd ? ReadLine(*fd) : AskTwice(userName);
    if (!password) return password;
    if (auto ok = CheckNewPassword(*password); !ok) return tl::unexpected(ok.error());
    return password;
}

}  // namespace totem::office
