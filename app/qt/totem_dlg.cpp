#include "totem_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <map>

#include "about_box.h"
#include "resources.h"

namespace totem::qt {

CTotemDlg::CTotemDlg(LinkState& link, QWidget* parent)
    : Dialog(res::kPanelWidth, res::kPanelHeight, parent), TotemPanel(link), m_hIcon(PanelIcon()) {
    setWindowTitle(QString::fromUtf8(res::kPanelCaption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);

    // Created in template order, which is also the tab order.
    std::map<int, QWidget*> controls;
    for (const res::TemplateControl& c : res::kPanelControls) {
        QWidget* control = AddControl(c);
        if (c.id != -1) controls[c.id] = control;
    }
    const auto button = [&](int id) { return static_cast<QPushButton*>(controls.at(id)); };
    const auto edit = [&](int id) { return static_cast<QLineEdit*>(controls.at(id)); };
    m_btnChangeCom = button(IDC_BTN_CHANGE_COM);
    m_editSp98 = edit(IDC_EDIT_SP98);
    m_btnAffichage = button(IDC_BTN_AFFICHAGE);
    m_editPort = edit(IDC_EDIT_PORT);
    m_editSp95 = edit(IDC_EDIT_SP95);
    m_editSuper = edit(IDC_EDIT_SUPER);
    m_editGo = edit(IDC_EDIT_GO);
    m_editGpl = edit(IDC_EDIT_GPL);
    m_editGoFroid = edit(IDC_EDIT_GO_FROID);
    m_editTrame = edit(IDC_EDIT_TRAME);
    m_editStatus = edit(IDC_EDIT_STATUS);

    connect(m_btnAffichage, &QPushButton::clicked, this, &CTotemDlg::OnAffichage);
    connect(m_btnChangeCom, &QPushButton::clicked, this, &CTotemDlg::OnChangeCom);
    connect(m_editSp98, &QLineEdit::textChanged, this, &CTotemDlg::OnEditChange);
    connect(m_editPort, &QLineEdit::textChanged, this, &CTotemDlg::OnEditChange);
}

void CTotemDlg::DoDataExchange(DataExchange& dx) {
    DDX_Text(dx, m_editPort, m_port);
    DDX_Text(dx, m_editGo, m_go);
    DDX_Text(dx, m_editGoFroid, m_goFroid);
    DDX_Text(dx, m_editGpl, m_gpl);
    DDX_Text(dx, m_editSp95, m_sp95);
    DDX_Text(dx, m_editSp98, m_sp98);
    DDX_Text(dx, m_editSuper, m_super);
    DDX_Text(dx, m_editTrame, m_trame);
    DDX_Text(dx, m_editStatus, m_status);
}

bool CTotemDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    PanelStart();
    UpdateData(false);
    return true;
}

void CTotemDlg::OnAffichage() {
    // A character without a Windows-1252 byte reaches the field as a byte the
    // 7-bit line cannot carry, so the transmission refuses the payload: "ko",
    // nothing on the line.
    UpdateData(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Let the cursor and the pressed button reach the screen before the
    // exchange holds the thread; the user's input waits until it is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Affichage();
    QApplication::restoreOverrideCursor();
    UpdateData(false);
    // The box says "OK" or "ko"; why, the pointer shows over it.
    m_editStatus->setToolTip(QString::fromStdString(DiagnosisMessage(Link())));
}

void CTotemDlg::OnChangeCom() {
    UpdateData(true);
    ChangeCom();
    UpdateData(false);
}

void CTotemDlg::OnEditChange() {}

void CTotemDlg::OnSysCommand(unsigned nID) {
    if ((nID & 0xFFF0) != IDM_ABOUT) return;
    CAboutBox about(this);
    about.DoModal();
}

void CTotemDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&A propos de kolmeta..."), this,
                   [this] { OnSysCommand(IDM_ABOUT); });
    menu.exec(event->globalPos());
}

}  // namespace totem::qt
