/*
 * Keeps the pointer to the one application object and starts the program through it. The
 * constructor registers the object, so it must exist before RunApp looks it up. RunApp calls
 * Attach, which derives the name and help path, before InitInstance, whose dialogs need the
 * resource handle.
 */
#include "win_app.h"

#include "dialog.h"

namespace totem::win32 {

namespace {
CWinApp* g_app = nullptr;
}

const wchar_t kHelpFailedText[] = L"Le d\u00e9marrage de l'aide a \u00e9chou\u00e9.";

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetResourceHandle() {
    return g_app != nullptr && g_app->m_hInstance != nullptr ? g_app->m_hInstance
                                                             : GetModuleHandleW(nullptr);
}

void CWinApp::Attach(HINSTANCE instance) {
    m_hInstance = instance;
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    std::wstring file(path, n);
    const std::size_t slash = file.find_last_of(L"\\/");
    const std::size_t dot = file.find_last_of(L'.');
    // Only a dot after the last slash starts an extension: C:\Totem\totem.exe gives the stem
    // C:\Totem\totem, the name totem and C:\Totem\totem.HLP, while C:\v1.2\totem has none.
    const bool hasExtension =
        dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    const std::wstring stem = hasExtension ? file.substr(0, dot) : file;
    m_appName = stem.substr(slash == std::wstring::npos ? 0 : slash + 1);
    m_helpFilePath = stem + L".HLP";
}

BOOL CWinApp::InitInstance() { return TRUE; }

bool CWinApp::OnCmdMsg(WORD, CDialog*) { return false; }

void CWinApp::OnHelp(CDialog* from) {
    const HWND window = from != nullptr ? from->m_hWnd : nullptr;
    // Template 100 gives 0x20064; without a dialog the context is the base alone.
    const DWORD context = kHelpContextBase + (from != nullptr ? from->TemplateId() : 0);
    if (!m_winHelp(window, m_helpFilePath.c_str(), HELP_CONTEXT, context)) {
        MessageBoxW(window, kHelpFailedText, m_appName.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

int RunApp(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    app->Attach(instance);
    // The program lives inside InitInstance, for the length of its dialog;
    // there is no message loop after it.
    app->InitInstance();
    return 0;
}

}  // namespace totem::win32
