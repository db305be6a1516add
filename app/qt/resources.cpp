#include "resources.h"

// The resources live in a static library: nothing would pull them into the
// program unless they are registered by name.
static void RegisterResources() { Q_INIT_RESOURCE(totem); }

namespace totem::qt {

QIcon PanelIcon() {
    RegisterResources();
    return QIcon(QStringLiteral(":/icons/panel.png"));
}

QIcon AboutIcon() {
    RegisterResources();
    QIcon icon(QStringLiteral(":/icons/about.png"));
    icon.addFile(QStringLiteral(":/icons/about16.png"));
    return icon;
}

}  // namespace totem::qt
