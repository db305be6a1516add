#include "about_box.h"

#include <QLabel>
#include <QPushButton>

#include "resources.h"
#include "totem_version.h"

namespace totem::qt {

CAboutBox::CAboutBox(QWidget* owner) : Dialog(235, 55, owner) {
    setWindowTitle(QStringLiteral("A propos de kolmeta"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setObjectName("IDI_ABOUT");
    icon->setPixmap(AboutIcon().pixmap(32, 32));
    Place(icon, 11, 17);
    auto* version = new QLabel(QStringLiteral(TOTEM_ABOUT_VERSION), this);
    version->setTextFormat(Qt::PlainText);
    Place(version, 40, 10, 119, 8);
    auto* rights = new QLabel(QStringLiteral("Copyright (C) 2026 kolmeta"), this);
    rights->setTextFormat(Qt::PlainText);
    Place(rights, 40, 25, 119, 8);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    Place(ok, 178, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CAboutBox::OnOK);
}

}  // namespace totem::qt
