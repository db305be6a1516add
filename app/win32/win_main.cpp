// totem.exe: the price panel as a Windows dialog program.
#include <windows.h>

#include "win_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return totem::win32::RunApp(instance);
}
