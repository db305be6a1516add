// The About box, opened from the main window's context menu, and F1.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/qt/totem_dlg.h"
#include "dialog_harness.h"

namespace totem::qt {

using testing::RunModal;
using testing::WhenMenuOpens;
using testing::WhenModalOpens;

class AboutBoxTest : public QObject {
    Q_OBJECT

private:
    // A member of the test object, so the folders are redirected before the first slot runs and
    // restored after the last.
    testing::PortsHome ports_;

private slots:
    // Both waiters are armed before the event is sent, because sendEvent returns only when the
    // menu and the box it led to are finished. They work from timers inside those nested event
    // loops.
    void opensFromTheContextMenuAndCloses() {
        LinkState link;
        CTotemDlg dlg(link);
        bool shown = false;
        RunModal(dlg, [&] {
            QWidget* port = dlg.findChild<QWidget*>("IDC_EDIT_PORT");
            WhenMenuOpens("&A propos de kolmeta...");
            WhenModalOpens(&dlg, [&](QWidget* box) {
                shown = true;
                QCOMPARE(box->windowTitle(), QString("A propos de kolmeta"));
                QVERIFY(box->isModal());
                QCOMPARE(box->parentWidget(), &dlg);
                QStringList texts;
                for (QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
                QVERIFY(texts.contains("Version 1.00"));
                QVERIFY(!box->findChild<QLabel*>("IDI_ABOUT")->pixmap().isNull());
                auto* ok = box->findChild<QPushButton*>("IDOK");
                QVERIFY(ok->isDefault());
                // The box must close by this key alone: the check below runs before WhenModalOpens
                // would close it.
                QTest::keyClick(box, Qt::Key_Return);  // the default button
                QVERIFY(!box->isVisible());
            });
            QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(150, 20),
                                   dlg.mapToGlobal(QPoint(150, 20)));
            QApplication::sendEvent(&dlg, &menu);
            // Still false if the menu had no such entry or no box came up, as the checks inside
            // the callback would then never run.
            QVERIFY(shown);
            QVERIFY(dlg.isVisible());
            // Opening and closing the box leaves the main window open and its port text as it was.
            QCOMPARE(qobject_cast<QLineEdit*>(port)->text(), QString("com1"));
        });
        // Repeated outside the steps, since a failed check in there returns from its lambda only.
        QVERIFY(shown);
    }

    void F1ReportsThatHelpCouldNotStart_data() {
        QTest::addColumn<bool>("inAbout");
        QTest::newRow("main window") << false;
        QTest::newRow("About box") << true;
    }
    void F1ReportsThatHelpCouldNotStart() {
        QFETCH(bool, inAbout);
        LinkState link;
        CTotemDlg dlg(link);
        QString message;
        // Only records the text. WhenModalOpens then closes the message box, as this check leaves
        // it open.
        auto checkMessage = [&](QWidget* box) {
            auto* mb = qobject_cast<QMessageBox*>(box);
            QVERIFY(mb != nullptr);
            message = mb->text();
        };
        RunModal(dlg, [&] {
            if (inAbout) {
                // Two waiters, one inside the other: the inner one is given the About box as
                // `over`, so it passes over that box and takes the message box that F1 puts on top
                // of it.
                WhenModalOpens(&dlg, [&](QWidget* about) {
                    WhenModalOpens(about, checkMessage);
                    QTest::keyClick(about, Qt::Key_F1);
                });
                // The command goes straight to the dialog; the menu has its own test above.
                dlg.OnSysCommand(IDM_ABOUT);
            } else {
                WhenModalOpens(&dlg, checkMessage);
                QTest::keyClick(dlg.findChild<QWidget*>("IDC_EDIT_SP98"), Qt::Key_F1);
            }
        });
        // Compared after the dialog has ended, so a message box that never appeared fails here
        // with an empty text.
        QCOMPARE(message, QString::fromUtf8("Le démarrage de l'aide a échoué."));
    }
};

}  // namespace totem::qt

QTEST_MAIN(totem::qt::AboutBoxTest)
#include "about_box_test.moc"
