#include "totem_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "about_box.h"
#include "box_width_limit.h"
#include "resources.h"

namespace totem::qt {

namespace {

QPushButton* PlainButton(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // Neither button is a default button: Enter in a box ends the dialog, it
    // never sends the prices.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

}  // namespace

CTotemDlg::CTotemDlg(LinkState& link, QWidget* parent)
    : Dialog(194, 157, parent), TotemPanel(link), m_hIcon(PanelIcon()) {
    setWindowTitle(QStringLiteral("Affichage Totem Compatible  SIRVO"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);

    // Created in template order, which is also the tab order.
    m_btnChangeCom = PlainButton("Change COM 1/+...", this);
    m_btnChangeCom->setObjectName("IDC_BTN_CHANGE_COM");
    Place(m_btnChangeCom, 7, 7, 69, 14);
    m_editSp98 = AddEdit("IDC_EDIT_SP98", 113, 38, 34, 15, false);
    m_btnAffichage = PlainButton("AFFICHAGE", this);
    m_btnAffichage->setObjectName("IDC_BTN_AFFICHAGE");
    Place(m_btnAffichage, 7, 72, 65, 14);
    m_editPort = AddEdit("IDC_EDIT_PORT", 80, 7, 29, 14, false);
    m_editSp95 = AddEdit("IDC_EDIT_SP95", 113, 52, 34, 15, false);
    m_editSuper = AddEdit("IDC_EDIT_SUPER", 113, 67, 34, 15, false);
    m_editGo = AddEdit("IDC_EDIT_GO", 113, 81, 34, 15, false);
    m_editGpl = AddEdit("IDC_EDIT_GPL", 113, 96, 34, 15, false);
    AddLabel("SUPER", 79, 67);
    AddLabel("GO", 79, 81);
    AddLabel("GPL", 79, 96);
    AddLabel("SP95", 79, 52);
    AddLabel("SP98", 79, 40);
    m_editGoFroid = AddEdit("IDC_EDIT_GO_FROID", 113, 110, 35, 15, false);
    AddLabel("GO froid", 78, 112);
    m_editTrame = AddEdit("IDC_EDIT_TRAME", 7, 134, 180, 13, true);
    AddLabel("TRAME", 7, 121);
    m_editStatus = AddEdit("IDC_EDIT_STATUS", 33, 92, 19, 13, true);

    connect(m_btnAffichage, &QPushButton::clicked, this, &CTotemDlg::OnAffichage);
    connect(m_btnChangeCom, &QPushButton::clicked, this, &CTotemDlg::OnChangeCom);
    connect(m_editSp98, &QLineEdit::textChanged, this, &CTotemDlg::OnEditChange);
    connect(m_editPort, &QLineEdit::textChanged, this, &CTotemDlg::OnEditChange);
}

QLineEdit* CTotemDlg::AddEdit(const char* id, int x, int y, int width, int height, bool scrolls) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(id);
    if (!scrolls) LimitTypingToWidth(edit);
    Place(edit, x, y, width, height);
    return edit;
}

void CTotemDlg::AddLabel(const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, x, y, 32, 11);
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
