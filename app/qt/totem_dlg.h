#pragma once
// The main window: the panel's nine fields as edit boxes, its two commands as
// buttons. The dialog only pulls the texts, calls the panel and pushes them.
#include <QIcon>

#include "app/panel.h"
#include "dialog.h"
#include "res/dialog_templates.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace totem::qt {

class CTotemDlg : public Dialog, public TotemPanel {
public:
    explicit CTotemDlg(LinkState& link, QWidget* parent = nullptr);

    void OnAffichage();
    void OnChangeCom();
    void OnEditChange();
    // The About entry; its low four bits are free for the window system.
    void OnSysCommand(unsigned nID);

protected:
    void DoDataExchange(DataExchange& dx) override;
    bool OnInitDialog() override;
    // Window managers keep their title-bar menus to themselves, so the About
    // entry lives in the window's context menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QIcon m_hIcon;
    QPushButton* m_btnChangeCom;
    QLineEdit* m_editSp98;
    QPushButton* m_btnAffichage;
    QLineEdit* m_editPort;
    QLineEdit* m_editSp95;
    QLineEdit* m_editSuper;
    QLineEdit* m_editGo;
    QLineEdit* m_editGpl;
    QLineEdit* m_editGoFroid;
    QLineEdit* m_editTrame;
    QLineEdit* m_editStatus;
};

}  // namespace totem::qt
