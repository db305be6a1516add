/*
 * Connects the panel's fields and commands to the main window. The class is both the dialog and
 * the panel, so DoDataExchange binds edit controls straight to the inherited fields, and each
 * button handler pulls the boxes, runs the panel command and pushes the results back. OnMessage
 * picks out the messages the window treats itself and returns false for the rest.
 */
#include "totem_dlg.h"

#include <string>

#include "about_box.h"
#include "res/resource.h"
#include "win_app.h"

namespace totem::win32 {

// LoadIconW gives a shared icon, so nothing here destroys it. The resource handle comes from the
// application, which RunApp attaches before InitInstance makes the dialog.
CTotemDlg::CTotemDlg(HWND parent)
    : CDialog(IDD_PANEL, parent),
      TotemPanel(g_linkState),
      m_hIcon(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PANEL))) {}

CTotemDlg::~CTotemDlg() = default;

void CTotemDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_EDIT_PORT, m_port);
    DDX_Text(pDX, IDC_EDIT_GO, m_go);
    DDX_Text(pDX, IDC_EDIT_GO_FROID, m_goFroid);
    DDX_Text(pDX, IDC_EDIT_GPL, m_gpl);
    DDX_Text(pDX, IDC_EDIT_SP95, m_sp95);
    DDX_Text(pDX, IDC_EDIT_SP98, m_sp98);
    DDX_Text(pDX, IDC_EDIT_SUPER, m_super);
    DDX_Text(pDX, IDC_EDIT_TRAME, m_trame);
    DDX_Text(pDX, IDC_EDIT_STATUS, m_status);
}

BOOL CTotemDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // FALSE gives this window its own copy of the system menu, which may be changed; no entry is
    // added when its text cannot be loaded.
    if (const HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        wchar_t text[256] = {};
        if (LoadStringW(AfxGetResourceHandle(), IDS_ABOUT_MENU, text, 256) > 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_ABOUT, text);
        }
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    PanelStart();
    // The base class pushed the fields before PanelStart ran; this second push shows what
    // PanelStart left in them.
    UpdateData(FALSE);
    return TRUE;
}

// The message map: everything not here goes to CDialog.
bool CTotemDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command, so they are masked off; IDM_ABOUT
            // matches only with those bits clear.
            if ((wParam & 0xFFF0) != IDM_ABOUT) return false;  // move, minimise, close...
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            return true;
        case WM_PAINT:
            if (!IsIconic(m_hWnd)) return false;
            OnPaint();
            return true;
        case WM_QUERYDRAGICON: *result = reinterpret_cast<LRESULT>(OnQueryDragIcon()); return true;
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (code == BN_CLICKED && id == IDC_BTN_AFFICHAGE)
                OnAffichage();
            else if (code == BN_CLICKED && id == IDC_BTN_CHANGE_COM)
                OnChangeCom();
            else if (code == EN_CHANGE && (id == IDC_EDIT_SP98 || id == IDC_EDIT_PORT))
                OnEditChange();
            else
                return false;
            return true;
        }
        default: return false;
    }
}

void CTotemDlg::OnSysCommand(UINT, LPARAM) {
    CAboutBox about;
    about.DoModal();
}

// Only called while minimised: the window is its icon, centred.
void CTotemDlg::OnPaint() {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    // The + 1 rounds an odd gap up: 37 pixels for a 32-pixel icon give 6 / 2 = 3.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

HCURSOR CTotemDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CTotemDlg::OnAffichage() {
    // A price with a character Windows-1252 lacks holds a byte the 7-bit line
    // cannot carry, so the transmission refuses the payload: "ko", nothing
    // on the line.
    UpdateData(TRUE);
    Affichage();
    UpdateData(FALSE);
}

void CTotemDlg::OnChangeCom() {
    UpdateData(TRUE);
    ChangeCom();
    UpdateData(FALSE);
}

void CTotemDlg::OnEditChange() {}

}  // namespace totem::win32
