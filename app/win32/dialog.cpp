/*
 * Runs modal dialogs from resource templates and moves their texts. DoModal passes the object's
 * address to DialogBoxParamW; DialogProc keeps it in the window at WM_INITDIALOG, and Dispatch
 * then offers each later message to OnMessage before the default command handling. UpdateData
 * wraps one direction of exchange around DoDataExchange, whose overrides call DDX_Text. Nested
 * dialogs share one F1 hook through an unlocked counter, so modal runs must stay on one thread.
 */
#include "dialog.h"

#include <vector>

#include "app/cp1252.h"
#include "win_app.h"

namespace totem::win32 {

namespace {

std::u16string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One element more for the terminating null. The length asked for may exceed the text, so the
    // string is built from the count that GetWindowTextW really copied, 0 on failure.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int got = GetWindowTextW(window, buffer.data(), length + 1);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()),
                          static_cast<std::size_t>(got > 0 ? got : 0));
}

bool ModifierDown() {
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0 || (GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
           (GetKeyState(VK_MENU) & 0x8000) != 0;
}

// Messages whose result a dialog procedure returns itself instead of
// leaving it in DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM: return true;
        default: return false;
    }
}

// F1 in a modal dialog becomes the help command of that dialog. The dialog
// manager's loop shows every message to this filter first, so a key is
// seen here whichever control has the focus.
HHOOK g_helpFilter = nullptr;
// DoModal runs in progress: 0 to 1 sets the hook, 1 to 0 removes it, so an About box closing over
// the main dialog leaves F1 working.
int g_modalDepth = 0;

LRESULT CALLBACK HelpKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
        !ModifierDown()) {
        // The message belongs to the focused control; GA_ROOT climbs to its dialog without
        // crossing to the owner. The command has HIWORD 0, which equals BN_CLICKED, so Dispatch
        // passes it to OnDefaultCommand and on to the application.
        if (const HWND dialog = GetAncestor(msg->hwnd, GA_ROOT)) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
            // A nonzero result tells the dialog manager that the key is used up, so the control
            // does not get it too.
            return TRUE;
        }
    }
    return CallNextHookEx(g_helpFilter, code, wParam, lParam);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, std::string& field) {
    const HWND control = GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
    if (control == nullptr) return;
    const std::u16string shown = WindowText(control);
    bool exact = true;
    const std::string text = Utf16ToCp1252Substituting(shown, &exact);
    if (pDX->m_bSaveAndValidate) {
        field = text;
        // Cleared here and never set back, so one inexact box among several is enough for
        // UpdateData to return FALSE.
        if (!exact) pDX->m_bExact = false;
        return;
    }
    // Compared as the field would hold it: a box whose odd character was
    // replaced in the field keeps what the user typed.
    if (text == field) return;
    SetWindowTextW(control, reinterpret_cast<const wchar_t*>(Cp1252ToUtf16(field).c_str()));
}

CDialog::CDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    CWinApp* app = AfxGetApp();
    HWND owner = m_parent;
    // The main dialog is already m_pMainWnd when it runs itself, and has no window yet, so it must
    // not be taken as its own owner.
    if (owner == nullptr && app != nullptr && app->m_pMainWnd != nullptr &&
        app->m_pMainWnd != this) {
        owner = app->m_pMainWnd->m_hWnd;
    }
    const HINSTANCE instance = AfxGetResourceHandle();
    if (g_modalDepth++ == 0) {
        g_helpFilter =
            SetWindowsHookExW(WH_MSGFILTER, HelpKeyFilter, nullptr, GetCurrentThreadId());
    }
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(m_templateId), owner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    if (--g_modalDepth == 0 && g_helpFilter != nullptr) {
        UnhookWindowsHookEx(g_helpFilter);
        g_helpFilter = nullptr;
    }
    return result;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate != FALSE);
    DoDataExchange(&dx);
    return dx.m_bExact ? TRUE : FALSE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    if ((GetWindowLongW(m_hWnd, GWL_STYLE) & DS_CENTER) == 0) {
        CenterOverOwner(m_hWnd, GetWindow(m_hWnd, GW_OWNER));
    }
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

bool CDialog::OnDefaultCommand(WORD id) {
    switch (id) {
        case IDOK: OnOK(); return true;
        case IDCANCEL: OnCancel(); return true;
        default: {
            CWinApp* app = AfxGetApp();
            return app != nullptr && app->OnCmdMsg(id, this);
        }
    }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        // Stored before Dispatch runs, because the work done in OnInitDialog sends further
        // messages to this window, which find the object through DWLP_USER.
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        self->m_hWnd = hWnd;
    }
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    // Messages before WM_INITDIALOG (the font, the size) have no dialog yet.
    return self != nullptr ? self->Dispatch(message, wParam, lParam) : FALSE;
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // Its result is the focus flag and goes back directly, not through DWLP_MSGRESULT; OnMessage
    // does not see this message.
    if (message == WM_INITDIALOG) return OnInitDialog();

    LRESULT result = 0;
    bool handled = OnMessage(message, wParam, lParam, &result);
    if (!handled) {
        switch (message) {
            case WM_COMMAND:
                // Clicks, menu items, and Enter or Escape from the dialog manager.
                if (HIWORD(wParam) == BN_CLICKED) handled = OnDefaultCommand(LOWORD(wParam));
                break;
            // The window's last message: the handle is dropped so that later code does not use a
            // dead window; handled stays false so default processing goes on.
            case WM_NCDESTROY: {
                CWinApp* app = AfxGetApp();
                if (app != nullptr && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
                m_hWnd = nullptr;
                break;
            }
            default: break;
        }
    }
    if (!handled) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    // A handler may have destroyed the window, and the nested WM_NCDESTROY then cleared m_hWnd;
    // there is no window left to hold the result.
    if (m_hWnd != nullptr) SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

void CenterOverOwner(HWND window, HWND owner) {
    RECT rc{};
    GetWindowRect(window, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : window, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    const RECT work = monitor.rcWork;
    RECT area = work;
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
    // With a work area of 0 to 1920, an owner from 1700 to 1900 and a width of 400, x starts at
    // 1800 - 200 = 1600; the right edge would be 2000, so x becomes 1520.
    int x = (area.left + area.right) / 2 - width / 2;
    int y = (area.top + area.bottom) / 2 - height / 2;
    // Kept inside the work area; a dialog larger than it shows its top left.
    if (x + width > work.right) x = work.right - width;
    if (x < work.left) x = work.left;
    if (y + height > work.bottom) y = work.bottom - height;
    if (y < work.top) y = work.top;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace totem::win32
