#pragma once
// The little dialog layer the Windows shell stands on: a modal dialog from a
// template with a message map of its own, and the data exchange that moves
// whole control texts into string fields and back.
#include <windows.h>

#include <string>

namespace totem::win32 {

class CDialog;

// One pull (controls to fields) or push (fields to controls).
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;  // true: pull
    bool m_bExact = true;     // false once a pulled text lost a character
};

// Binds edit control `id` to `field` (Windows-1252 text). A pull takes the
// control's whole text (kSubstitute for a character Windows-1252 lacks); a
// push replaces it, unless the control already shows exactly the field's
// text, so its caret and selection stay put.
void DDX_Text(CDataExchange* pDX, int id, std::string& field);

class CDialog {
public:
    // A dialog on template `templateId` of the program's resources. With no
    // parent, the modal run is owned by the application's main window.
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog until EndDialog; IDOK, IDCANCEL or -1 when the window
    // could not be made.
    INT_PTR DoModal();
    void EndDialog(int result);

    // true: controls to fields; false: fields to controls. FALSE when a
    // pulled text held a character that Windows-1252 does not have.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    UINT TemplateId() const { return m_templateId; }
    HWND m_hWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Pushes the fields into the controls, and places a dialog that does not
    // centre itself over its owner. TRUE: the dialog manager sets the focus.
    virtual BOOL OnInitDialog();
    // Enter: pull the texts, then end with IDOK.
    virtual void OnOK();
    // Escape and the close box: end with IDCANCEL, without pulling.
    virtual void OnCancel();
    // The dialog's message map. True when the message was handled, with the
    // message's result in *result; false sends it on to the default handling.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnDefaultCommand(WORD id);

    UINT m_templateId;
    HWND m_parent;
};

// Centres `window` over `owner`, inside the work area of the owner's monitor;
// in the work area when there is no owner or it is minimised.
void CenterOverOwner(HWND window, HWND owner);

}  // namespace totem::win32
