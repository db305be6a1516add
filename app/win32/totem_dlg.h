#pragma once
// The main window: the panel's fields in edit controls, its two commands on
// the buttons, the About entry in the system menu and the panel icon. The
// window only moves texts; the panel does the work.
#include "app/panel.h"
#include "dialog.h"

namespace totem::win32 {

class CTotemDlg : public CDialog, public TotemPanel {
public:
    explicit CTotemDlg(HWND parent = nullptr);
    ~CTotemDlg() override;

    HICON m_hIcon;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnAffichage();
    void OnChangeCom();
    void OnEditChange();
};

}  // namespace totem::win32
