#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "send_stop.h"

namespace totem {

namespace {

// The numbers a script knows from Linux: Ctrl+C is SIGINT, the rest SIGTERM.
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

std::atomic<int> g_stop{0};
HANDLE g_finished = nullptr;

void OnExit() { SetEvent(g_finished); }

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    g_stop = keyboard ? kInterrupt : kTerminate;
    // Windows ends the process as soon as this returns for a console that
    // closes or a session that ends: hold it until the exchange is over (the
    // system allows a few seconds; an exchange takes at most two).
    if (!keyboard) WaitForSingleObject(g_finished, 4000);
    return TRUE;
}

}  // namespace

void CatchStopRequests() {
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(OnExit);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopRequest() { return g_stop.load(); }

}  // namespace totem
