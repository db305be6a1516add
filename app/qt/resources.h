#pragma once
// The pictures of the program, built into it.
#include <QIcon>

namespace totem::qt {

QIcon PanelIcon();  // the main window's
QIcon AboutIcon();  // the program's, shown in the About box

}  // namespace totem::qt
