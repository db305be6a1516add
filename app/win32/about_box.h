#pragma once
// The About box, opened from the main window's system menu.
#include "dialog.h"

namespace totem::win32 {

class CAboutBox : public CDialog {
public:
    CAboutBox();
    ~CAboutBox() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;  // exchanges nothing
};

}  // namespace totem::win32
