#include "totem_app.h"

#include "totem_dlg.h"

namespace totem::win32 {

CTotemApp theApp;

CTotemApp::CTotemApp() = default;

CTotemApp::~CTotemApp() = default;

BOOL CTotemApp::InitInstance() {
    Enable3dControlsStatic();

    CTotemDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog has closed: the program ends rather than wait for messages.
    m_pMainWnd = nullptr;
    return FALSE;
}

bool CTotemApp::OnCmdMsg(WORD id, CDialog* from) {
    if (id != ID_HELP) return false;
    OnHelp(from);
    return true;
}

}  // namespace totem::win32
