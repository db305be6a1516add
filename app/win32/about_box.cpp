/*
 * Binds the dialog to its template; all behaviour comes from CDialog.
 */
#include "about_box.h"

#include "res/resource.h"

namespace totem::win32 {

CAboutBox::CAboutBox() : CDialog(IDD_ABOUT) {}

CAboutBox::~CAboutBox() = default;

void CAboutBox::DoDataExchange(CDataExchange*) {}

}  // namespace totem::win32
