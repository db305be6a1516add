/*
 * Console events reach WaitFor through two globals: the handler, run by Windows on a thread of its
 * own, notes the event, then sets g_stop.
 */
#include <windows.h>

#include <atomic>

#include "platform/stop_signals.h"

namespace totem::platform {

namespace {

HANDLE g_stop = nullptr;
std::atomic<DWORD> g_event{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Noted first, so a woken waiter finds the reason.
    g_event = event;
    SetEvent(g_stop);
    return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
    // Manual reset: once set it stays set, so later waits return at once.
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::optional<std::string> StopSignals::WaitFor(std::chrono::milliseconds timeout) {
    if (WaitForSingleObject(g_stop, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    switch (g_event.load()) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return "interrompu au clavier (Ctrl+C)";
        case CTRL_CLOSE_EVENT: return "la console s'est fermée";
        default: return "demandé par le système";
    }
}

}  // namespace totem::platform
