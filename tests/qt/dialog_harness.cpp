/*
 * Drives modal dialogs from a test while their own event loops hold the test's thread.
 * WhenModalOpens and WhenMenuOpens are called before the action that opens the box or menu, and
 * their timers then poll from inside the nested loop. RunModal queues the test's steps, enters the
 * dialog and returns its result, with a watchdog to close whatever stays open.
 */
#include "dialog_harness.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace totem::qt::testing {

std::unique_ptr<sim::DisplaySimulator> StartDisplayAsCom1(const PortsHome& ports,
                                                          sim::Script script) {
    auto display = std::make_unique<sim::DisplaySimulator>(std::move(script));
    // On failure the result is null and com1 keeps any link it had.
    if (const auto started = display->Start(); !started) {
        qWarning("no pseudo-terminal: %s", platform::Said(started.error()).c_str());
        return nullptr;
    }
    ports.Link("com1", display->DevicePath());
    return display;
}

namespace {

void CloseEverything() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* box = qobject_cast<QDialog*>(modal))
            box->done(QDialog::Rejected);
        else
            modal->close();
        // A widget that refuses to close is still the active one; without this the loop would
        // never end.
        if (QApplication::activeModalWidget() == modal) break;
    }
}

}  // namespace

int RunModal(Dialog& dialog, const std::function<void()>& steps) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        QWARN("a modal box was still open: closed by the watchdog");
        CloseEverything();
    });
    watchdog.start(20000);
    // Queued before DoModal blocks, so the steps run inside its event loop.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        steps();
        // -1 is neither Accepted nor Rejected.
        if (dialog.isVisible()) dialog.done(-1);
    });
    return dialog.DoModal();
}

void WhenModalOpens(QWidget* over, const std::function<void(QWidget* box)>& check) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, over, check] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || box == over || !box->isVisible()) return;
        // Stopped before the check, which may run an event loop of its own where another tick
        // would call it again.
        poll->stop();
        poll->deleteLater();
        check(box);
        if (QApplication::activeModalWidget() == box) {
            if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->done(QDialog::Rejected);
        }
    });
    poll->start();
}

void WhenMenuOpens(const QString& text) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                // Closed first, since the action may open a modal box and not return until that
                // box is closed.
                menu->close();
                action->trigger();
                return;
            }
        }
        menu->close();
        QFAIL(qPrintable("no entry " + text + " in the context menu"));
    });
    poll->start();
}

}  // namespace totem::qt::testing
