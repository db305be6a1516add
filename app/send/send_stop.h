#pragma once
// What asks totem-send to stop: SIGINT, SIGTERM or SIGHUP on Linux; Ctrl+C,
// Ctrl+Break or the console closing on Windows. The exchange under way is
// finished first, so the display gets its EOT and the port is released as
// on any other end. One file per platform (send_stop_posix.cpp,
// send_stop_win32.cpp).
namespace totem {

// Takes the stop requests; before anything else is done.
void CatchStopRequests();

// 0 while no stop was asked for; else the number of the signal that asked
// (Ctrl+C is SIGINT's 2), for the exit status 128+N.
int StopRequest();

}  // namespace totem
