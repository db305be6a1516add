#pragma once
// The application: it runs the main dialog, and the program ends with it.
#include "win_app.h"

namespace totem::win32 {

class CTotemApp : public CWinApp {
public:
    CTotemApp();
    ~CTotemApp() override;

    BOOL InitInstance() override;
    bool OnCmdMsg(WORD id, CDialog* from) override;  // ID_HELP: OnHelp
};

extern CTotemApp theApp;

}  // namespace totem::win32
