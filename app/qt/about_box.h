#pragma once
// The About box: the program's icon, its version and its rights line.
#include "dialog.h"

namespace totem::qt {

class CAboutBox : public Dialog {
public:
    explicit CAboutBox(QWidget* owner = nullptr);

protected:
    void DoDataExchange(DataExchange&) override {}
};

}  // namespace totem::qt
