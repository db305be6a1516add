/*
 * Builds the About box from its template entries and lets its OK button end the dialog through
 * OnOK.
 */
#include "about_box.h"

#include <QPushButton>

#include "res/dialog_templates.h"
#include "totem_version.h"

namespace totem::qt {

CAboutBox::CAboutBox(QWidget* owner) : Dialog(res::kAboutWidth, res::kAboutHeight, owner) {
    setWindowTitle(QString::fromUtf8(res::kAboutCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    for (const res::TemplateControl& c : res::kAboutControls) {
        QWidget* control = AddControl(c);
        // The cast relies on the kIdOk entry being a PushButton, since AddControl returns a plain
        // QWidget.
        if (c.id == res::kIdOk) {
            connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this,
                    &CAboutBox::OnOK);
        }
    }
}

}  // namespace totem::qt
