/*
 * Runs a template dialog on top of QDialog. Controls are recorded in dialog units by Place, and
 * Layout turns them into pixels again whenever one is added or the font changes. DoModal positions
 * the window, lets OnInitDialog push the fields, sets the opening focus and then blocks until done
 * is called. The event filter on each placed control tracks which button Tab reached, and
 * keyPressEvent uses that to decide what Enter clicks.
 */
#include "dialog.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "box_width_limit.h"
#include "resources.h"

namespace totem::qt {

Dialog::Dialog(int width, int height, QWidget* parent)
    : QDialog(parent), width_(width), height_(height) {
    // Nothing is placed yet, but this fixes the window size, which DoModal needs for centring.
    Layout();
}

int Dialog::DoModal() {
    // A dialog of its own (no owner) opens centred on the mouse, kept on the
    // screen; an owned one is centred over its owner by Qt.
    if (parentWidget() == nullptr) {
        if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
            const QRect room = screen->availableGeometry();
            QRect frame(QPoint(), size());
            frame.moveCenter(QCursor::pos());
            // The upper bound is raised to the left edge when the dialog is wider than the screen,
            // because std::clamp requires its bounds in order. The dialog then starts at that
            // edge.
            frame.moveLeft(std::clamp(frame.left(), room.left(),
                                      std::max(room.left(), room.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), room.top(),
                                     std::max(room.top(), room.bottom() - frame.height())));
            move(frame.topLeft());
        }
    }
    if (OnInitDialog()) {
        // The focus chain is a ring, so coming back to the dialog means no control qualified. The
        // window is not shown yet, hence isHidden, which tells only whether a control was hidden
        // explicitly; isVisible would be false for all of them.
        for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isEnabled() && !w->isHidden()) {
                // Delivered once the window shows, with whatever reason the
                // platform gives it: the filter knows it by this flag.
                openingFocus_ = true;
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return exec();
}

bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(saveAndValidate);
    DoDataExchange(dx);
    return dx.Ok();
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnInitDialog() {
    // Runs from DoModal and not from the constructor, so the derived class's DoDataExchange is the
    // one called.
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    UpdateData(true);
    done(QDialog::Accepted);
}

// Must end with done and not reject: reject is overridden to call OnCancel, and the two would call
// each other without end.
void Dialog::OnCancel() { done(QDialog::Rejected); }

void Dialog::OnHelp() {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("Le démarrage de l'aide a échoué."), QMessageBox::Ok, this);
    box.exec();
}

QWidget* Dialog::AddControl(const res::TemplateControl& c) {
    QWidget* control = nullptr;
    bool ownSize = false;
    switch (c.kind) {
        case res::ControlKind::PushButton: {
            auto* button = new QPushButton(QString::fromUtf8(c.text), this);
            // Qt makes buttons in a dialog auto-default, which would move the default to whichever
            // has the focus. Only the template's style bit decides here.
            button->setAutoDefault(false);
            button->setDefault((c.style & res::kDefPushButton) != 0);
            control = button;
            break;
        }
        case res::ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            if ((c.style & res::kAutoHScroll) == 0) LimitTypingToWidth(edit);
            control = edit;
            break;
        }
        case res::ControlKind::StaticText: {
            auto* label = new QLabel(QString::fromUtf8(c.text), this);
            // Keeps QLabel from detecting markup in the template text and rendering it as rich
            // text.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            control = label;
            break;
        }
        case res::ControlKind::Icon: {
            auto* icon = new QLabel(this);
            icon->setPixmap((c.icon == IDI_PANEL ? PanelIcon() : AboutIcon()).pixmap(32, 32));
            control = icon;
            ownSize = true;
            break;
        }
    }
    control->setObjectName(QString::fromUtf8(c.name));
    if (ownSize)
        Place(control, c.x, c.y);
    else
        Place(control, c.x, c.y, c.width, c.height);
    return control;
}

void Dialog::Place(QWidget* control, int x, int y, int width, int height) {
    // Kept in dialog units so that Layout can start afresh from any font. The pointer is not owned
    // and is used at each layout, so a placed control must live as long as the dialog.
    placements_.push_back({control, x, y, width, height});
    control->installEventFilter(this);
    Layout();
}

void Dialog::Layout() {
    const DialogUnits units = Units();
    for (const Placement& p : placements_) {
        QRect r = units.ToPixels(p.x, p.y, p.width, p.height);
        // Zero for both is the mark of a control placed without a size, such as an icon, which
        // takes its size hint.
        if (p.width == 0 && p.height == 0) r.setSize(p.control->sizeHint());
        p.control->setGeometry(r);
    }
    setFixedSize(units.ToPixelsX(width_), units.ToPixelsY(height_));
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier held
    // down.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool shiftOrCtrlOnly = (mods & ~(Qt::ShiftModifier | Qt::ControlModifier)) == 0;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!shiftOrCtrlOnly) break;
            // The button must still have the focus: after Tab to one button and a click on
            // another, focusDefault_ still names the first, and Enter goes on to the default
            // button.
            if (focusDefault_ != nullptr && focusDefault_ == focusWidget() &&
                focusDefault_->isEnabled()) {
                return focusDefault_->click();
            }
            for (QPushButton* b : findChildren<QPushButton*>()) {
                if (b->isDefault() && b->isVisible() && b->isEnabled()) return b->click();
            }
            return OnOK();
        case Qt::Key_Escape:
            if (!shiftOrCtrlOnly) break;
            return OnCancel();
        case Qt::Key_F1:
            if (mods != Qt::NoModifier) break;
            return OnHelp();
        default: break;
    }
    QDialog::keyPressEvent(event);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Consumes the first focus event after opening whatever its reason, so the Tab reason
        // passed by DoModal does not make that button the one Enter clicks.
        if (openingFocus_) {
            openingFocus_ = false;
            focusDefault_ = nullptr;
        } else if (auto* button = qobject_cast<QPushButton*>(watched)) {
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                focusDefault_ = button;
            }
        } else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            focusDefault_ = nullptr;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::changeEvent(QEvent* event) {
    // Dialog units derive from the font, so the controls and the window size are all recomputed.
    if (event->type() == QEvent::FontChange) Layout();
    QDialog::changeEvent(event);
}

// The close box, and QDialog's own ways of cancelling.
void Dialog::reject() { OnCancel(); }

}  // namespace totem::qt
