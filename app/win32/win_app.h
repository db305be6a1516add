#pragma once
// The application object of the dialog layer: the one instance the program
// defines is started by WinMain, runs its main dialog from InitInstance, and
// routes the help command.
#include <windows.h>

#include <string>

namespace totem::win32 {

class CDialog;

// The command that F1 sends, in either dialog.
inline constexpr WORD ID_HELP = 0xE146;
// Help contexts are this plus the dialog's template number.
inline constexpr DWORD kHelpContextBase = 0x20000;

class CWinApp {
public:
    // There is one application object; constructing it makes it the one.
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the program; its result is the framework's old "go on running"
    // flag, which this layer does not use.
    virtual BOOL InitInstance();
    // A command no dialog handled, from `from`; true when handled.
    virtual bool OnCmdMsg(WORD id, CDialog* from);

    // Asks the help engine for the help of `from`'s template in the help
    // file; tells the user when the engine cannot be started.
    void OnHelp(CDialog* from);

    // Takes the program's module: its resources, its name, its help file.
    void Attach(HINSTANCE instance);

    HINSTANCE m_hInstance = nullptr;
    CDialog* m_pMainWnd = nullptr;
    std::wstring m_appName;       // the program file's name, without ".exe"
    std::wstring m_helpFilePath;  // the program file with ".HLP" for ".EXE"
    // The help engine (WinHelp). Tests put their own here.
    BOOL(WINAPI* m_winHelp)(HWND, LPCWSTR, UINT, ULONG_PTR) = ::WinHelpW;
};

CWinApp* AfxGetApp();

// Where the resources are: the application's instance, or this module's
// when no application is attached (as in the tests).
HINSTANCE AfxGetResourceHandle();

// What WinMain does: sets the application object up and runs InitInstance;
// returns the process exit code.
int RunApp(HINSTANCE instance);

// The 3-D look of dialogs and controls. Every Windows this program runs on
// draws them so itself; there is nothing to switch on.
inline BOOL Enable3dControlsStatic() { return TRUE; }

// "Le démarrage de l'aide a échoué."
extern const wchar_t kHelpFailedText[];

}  // namespace totem::win32
