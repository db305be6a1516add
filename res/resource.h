// Identifiers of the resources in totem.rc and of the dialogs' controls.
#pragma once

#define IDM_ABOUT 0x0010
#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_PANEL 102
#define IDI_ABOUT 128
#define IDI_PANEL 129

#define IDC_BTN_CHANGE_COM 1001
#define IDC_EDIT_SP98 1002
#define IDC_EDIT_SP95 1003
#define IDC_BTN_AFFICHAGE 1004
#define IDC_EDIT_PORT 1005
#define IDC_EDIT_SUPER 1006
#define IDC_EDIT_GO 1007
#define IDC_EDIT_GPL 1008
#define IDC_EDIT_GO_FROID 1009
#define IDC_EDIT_TRAME 1011
#define IDC_EDIT_STATUS 1012
