#pragma once
// The program: it runs the main dialog and ends when the dialog closes.

namespace totem::qt {

class CTotemApp {
public:
    // Starts Qt and runs InitInstance; the process's exit status.
    int Run(int argc, char** argv);

    // Runs the main dialog modally; false: there is nothing left to run.
    bool InitInstance();
};

// Whether a window can be shown at all: a display server, or a platform that
// Qt was told to use instead.
bool HasDisplay();

}  // namespace totem::qt
