// The main window against a simulated display on a real pseudo-terminal.
#include "app/qt/totem_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/qt/box_width_limit.h"
#include "app/qt/totem_app.h"
#include "dialog_harness.h"
#include "tests/dialog_keys.h"

using namespace std::chrono_literals;

namespace totem::qt {

using testing::PortsHome;
using testing::RunModal;
namespace keys = ::totem::testing;

namespace {

// What the six opening prices compose to, each behind its product digit: "8" and "1,111", "7" and
// "2,222", and so on to "9" and "6,666".
const char* const kTestPayload = "81,11172,22213,33334,44465,55596,666";

// The lookup goes by object name and type and gives null when either differs, so a misspelt id
// crashes the test at the first use.
QLineEdit* Edit(QWidget& dlg, const char* id) { return dlg.findChild<QLineEdit*>(id); }
QPushButton* Button(QWidget& dlg, const char* id) { return dlg.findChild<QPushButton*>(id); }

// Replaces a box's text as the user does: select all, then type.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    // Delete removes the selection before any typing, so an empty `text` leaves the box empty.
    QTest::keyClick(edit, Qt::Key_Delete);
    // keyClicks knows ASCII only; any other character is sent with its text.
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

// Each test makes its own LinkState and window; only the ports folder is shared, where a com1 link
// stays until the next one replaces it. A test that sends therefore starts its own display first.
// A failed check inside the steps leaves that lambda only: RunModal then ends the window, and the
// lines after it still run.
class TotemDlgTest : public QObject {
    Q_OBJECT

private:
    PortsHome ports_;

private slots:
    void opensWithTestValuesAndFocusOnChangeCom() {
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            QCOMPARE(dlg.windowTitle(), QString("Affichage Totem Compatible  SIRVO"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com1"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_SP98")->text(), QString("1,111"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_SP95")->text(), QString("2,222"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_SUPER")->text(), QString("3,333"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_GO")->text(), QString("4,444"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_GPL")->text(), QString("5,555"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_GO_FROID")->text(), QString("6,666"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_TRAME")->text(), QString());
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("--"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->toolTip(), QString());
            // The window and the link state must agree from the start, as the port box is only a
            // copy of what the link uses.
            QCOMPARE(link.portName, std::string("com1"));
            QCOMPARE(link.baudRate, 1200u);
            QCOMPARE(QApplication::focusWidget(), Button(dlg, "IDC_BTN_CHANGE_COM"));

            // Tab walks the controls in template order.
            const char* const order[] = {"IDC_EDIT_SP98",   "IDC_BTN_AFFICHAGE", "IDC_EDIT_PORT",
                                         "IDC_EDIT_SP95",   "IDC_EDIT_SUPER",    "IDC_EDIT_GO",
                                         "IDC_EDIT_GPL",    "IDC_EDIT_GO_FROID", "IDC_EDIT_TRAME",
                                         "IDC_EDIT_STATUS", "IDC_BTN_CHANGE_COM"};
            for (const char* id : order) {
                // The key goes to whichever control has the focus, so each step starts where the
                // last one ended. The eleventh Tab comes back to the button the walk began on.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget()->objectName(), QString(id));
            }

            // Equal limits mean that the user cannot resize the window.
            QVERIFY(dlg.minimumSize() == dlg.maximumSize());
            QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
            QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
        });
    }

    void affichageSendsTheTestPricesToTheDisplay() {
        auto display = testing::StartDisplayAsCom1(ports_);
        QVERIFY(display);
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            // The exchange runs inside the click, so the boxes can be read as soon as it returns.
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_TRAME")->text(), QString(kTestPayload));
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("OK"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->toolTip(),
                     QString::fromUtf8("l'afficheur a accepté les prix"));
            // The display works on its own side of the line: wait until it has seen the end of the
            // exchange before asking what it accepted.
            QVERIFY(display->WaitForEot(2s));
            QCOMPARE(display->Accepted(), std::vector<std::string>{kTestPayload});
            // An override cursor left behind would cover the whole application.
            QVERIFY(QApplication::overrideCursor() == nullptr);
        });
    }

    void affichageWithoutADisplay_data() {
        QTest::addColumn<bool>("portExists");
        QTest::addColumn<QString>("why");
        QTest::newRow("silent line")
            << true
            << QString::fromUtf8("l'afficheur ne répond pas : vérifiez le câble et l'alimentation");
        QTest::newRow("no such port") << false << QString("port introuvable");
    }
    // "ko" in the box, the reason over it; the next exchange replaces both.
    void affichageWithoutADisplay() {
        QFETCH(bool, portExists);
        QFETCH(QString, why);
        sim::Script silent;
        // The display is there and reads the line, but gives no answer to the ENQ.
        silent.toEnq.kind = sim::Reply::Silence;
        auto display = testing::StartDisplayAsCom1(ports_, silent);
        QVERIFY(display);
        // Replaces the link just made to the simulator with one to a device that does not exist,
        // so opening the port fails.
        if (!portExists) ports_.Link("com1", "/nonexistent/ttyUSB9");
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("ko"));
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->toolTip(), why);
            QCOMPARE(Edit(dlg, "IDC_EDIT_TRAME")->text(), QString(kTestPayload));

            // The status reads "ko" both times, so only the new reason shows that the second
            // exchange replaced the first. The é is 0xE9 in Windows-1252, beyond what 7 bits can
            // carry, and is refused whether or not the port exists.
            Type(Edit(dlg, "IDC_EDIT_SP98"), QString::fromUtf8("1,1é"));
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("ko"));
            QVERIFY(Edit(dlg, "IDC_EDIT_STATUS")
                        ->toolTip()
                        .startsWith(QString::fromUtf8(
                            "la trame contient un caractère que la ligne 7 bits ne transmet pas")));
        });
    }

    void aPortTypedByHandIsOnlyWhereChangeComStarts() {
        auto display = testing::StartDisplayAsCom1(ports_);
        QVERIFY(display);
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            // The typed name does not reach the link by itself: the send below still goes out on
            // com1, where the display is. Only the change button reads the box, and it moves on
            // from there, com5 to com6.
            Type(Edit(dlg, "IDC_EDIT_PORT"), "com5");
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("OK"));  // sent on com1
            QVERIFY(display->WaitForEot(2s));
            QCOMPARE(display->Accepted().size(), std::size_t{1});
            // Sending must not write the link's own port name back over what the user typed.
            QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com5"));

            QTest::mouseClick(Button(dlg, "IDC_BTN_CHANGE_COM"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com6"));
            QCOMPARE(link.portName, std::string("com6"));
        });
    }

    void textTypedIntoTrameIsReplacedByThePayload() {
        auto display = testing::StartDisplayAsCom1(ports_);
        QVERIFY(display);
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            Type(Edit(dlg, "IDC_EDIT_TRAME"), "du texte tapé");
            // With GPL empty its digit 6 goes as well, so "34,444" is followed directly by
            // "96,666".
            Type(Edit(dlg, "IDC_EDIT_GPL"), "");
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_TRAME")->text(),
                     QString("81,11172,22213,33334,44496,666"));
            QVERIFY(display->WaitForEot(2s));
            QCOMPARE(display->Accepted(),
                     std::vector<std::string>{"81,11172,22213,33334,44496,666"});
        });
    }

    void aCharacterOutsideWindows1252IsNotSent() {
        auto display = testing::StartDisplayAsCom1(ports_);
        QVERIFY(display);
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            // The escape takes exactly four digits: this is "1,1", the arrow U+2192, then "1".
            Type(Edit(dlg, "IDC_EDIT_SP98"), QString::fromUtf8("1,1\u21921"));
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("ko"));
            QVERIFY(link.result == SendResult::PayloadRefused);
            // The arrow has no place in Windows-1252 and becomes ¿, which is 0xBF there. Its top
            // bit is set, so the payload check refuses it.
            QVERIFY(Edit(dlg, "IDC_EDIT_TRAME")->text().startsWith(QString::fromUtf8("81,1¿1")));
            // The price box keeps the arrow: the converted text is not written back over what was
            // typed.
            QCOMPARE(Edit(dlg, "IDC_EDIT_SP98")->text(), QString::fromUtf8("1,1\u21921"));

            // The exchange that follows is the first the display sees: the
            // refused payload put nothing on the line, not even an ENQ.
            Type(Edit(dlg, "IDC_EDIT_SP98"), "1,111");
            QTest::mouseClick(Button(dlg, "IDC_BTN_AFFICHAGE"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("OK"));
            QVERIFY(display->WaitForEot(5s));
            const auto bytes = display->ReceivedBytes();
            // 0x05 is the ENQ. One in all the bytes received means that a single exchange was
            // begun.
            QCOMPARE(std::count(bytes.begin(), bytes.end(), std::uint8_t{0x05}), 1);
            QCOMPARE(display->Accepted(), std::vector<std::string>{kTestPayload});
        });
    }

    // The keys of the table the Windows program is tested on under Wine.
    void keysAsTheWindowsDialogManagerHasThem_data() {
        QTest::addColumn<int>("row");
        // The rows carry only an index into the shared table, so its type need not be known to
        // Qt's meta-type system.
        for (std::size_t i = 0; i < keys::kDialogKeys.size(); ++i) {
            QTest::newRow(keys::kDialogKeys[i].name) << int(i);
        }
    }
    void keysAsTheWindowsDialogManagerHasThem() {
        QFETCH(int, row);
        const keys::KeyCase& c = keys::kDialogKeys[static_cast<std::size_t>(row)];
        auto display = testing::StartDisplayAsCom1(ports_);
        QVERIFY(display);
        // Qt has two codes for the Enter keys: Key_Return for the main one and Key_Enter for the
        // keypad, which also comes with the keypad modifier set below.
        const Qt::Key key = c.key == keys::DialogKey::Escape        ? Qt::Key_Escape
                            : c.key == keys::DialogKey::KeypadEnter ? Qt::Key_Enter
                                                                    : Qt::Key_Return;
        Qt::KeyboardModifiers mods;
        if (c.key == keys::DialogKey::KeypadEnter) mods |= Qt::KeypadModifier;
        // Shift and Ctrl are separate bits, so a row may ask for both.
        if (c.modifiers & keys::kShift) mods |= Qt::ShiftModifier;
        if (c.modifiers & keys::kCtrl) mods |= Qt::ControlModifier;
        // Decides three things: whether GO is changed beforehand, whether the window must be gone
        // after the key, and, through the outcome, which result is expected. GO stays as it was in
        // the other rows because a send must still give the test payload.
        const bool ends = c.outcome == keys::KeyOutcome::EndsWithOk ||
                          c.outcome == keys::KeyOutcome::EndsWithCancel;

        LinkState link;
        CTotemDlg dlg(link);
        const int ended = RunModal(dlg, [&] {
            // GO shows whether the texts were pulled; set without moving the focus.
            if (ends) Edit(dlg, "IDC_EDIT_GO")->setText("9,999");
            for (int i = 0; i < c.tabs; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            if (c.clickChangeCom) {
                // The click moves the port from com1 to com2, so the check for ChangesPort below
                // holds only in a row without this click, or where the key leaves the port at
                // com2.
                QTest::mouseClick(Button(dlg, "IDC_BTN_CHANGE_COM"), Qt::LeftButton);
                QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com2"));
            }
            // Checked before the key is sent, because what Enter does depends on the control that
            // has the focus.
            QCOMPARE(QApplication::focusWidget()->objectName(), QString(c.focus));
            QTest::keyClick(QApplication::focusWidget(), key, mods);
            // The key is handled before keyClick returns, so the window is already hidden if the
            // key ended it.
            QCOMPARE(dlg.isVisible(), !ends);
            if (c.outcome == keys::KeyOutcome::Sends) {
                QCOMPARE(Edit(dlg, "IDC_EDIT_STATUS")->text(), QString("OK"));
                QVERIFY(display->WaitForEot(5s));
                QCOMPARE(display->Accepted(), std::vector<std::string>{kTestPayload});
            }
            if (c.outcome == keys::KeyOutcome::ChangesPort) {
                QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com2"));
                QCOMPARE(link.portName, std::string("com2"));
            }
        });
        switch (c.outcome) {
            case keys::KeyOutcome::EndsWithOk:
                // Ending with OK pulls the texts into the fields, so m_go holds the new price.
                QCOMPARE(ended, int(QDialog::Accepted));
                QCOMPARE(dlg.m_go, std::string("9,999"));
                break;
            case keys::KeyOutcome::EndsWithCancel:
                QCOMPARE(ended, int(QDialog::Rejected));
                // Cancelling leaves the field at its opening value although the box showed 9,999.
                QCOMPARE(dlg.m_go, std::string("4,444"));
                break;
            case keys::KeyOutcome::Sends:
            // -1 comes from RunModal itself: the window was still open when the steps finished.
            case keys::KeyOutcome::ChangesPort: QCOMPARE(ended, -1); break;
        }
        if (c.outcome != keys::KeyOutcome::Sends) {
            // The exchange runs inside the click: had it run, the status would say so.
            QCOMPARE(dlg.m_status, std::string("--"));
            QVERIFY(display->ReceivedBytes().empty());
        }
    }

    void theCloseBoxEndsWithoutAPull() {
        LinkState link;
        CTotemDlg dlg(link);
        // Closing the window counts as Cancel: the result is Rejected and the typed 9,999 stays in
        // the box without reaching m_go.
        const int ended = RunModal(dlg, [&] {
            Type(Edit(dlg, "IDC_EDIT_GO"), "9,999");
            dlg.close();
        });
        QCOMPARE(ended, int(QDialog::Rejected));
        QCOMPARE(dlg.m_go, std::string("4,444"));
    }

    void theProgramEndsWithTheDialog() {
        // Armed first, because InitInstance runs the window itself and returns only once it has
        // ended. The timer fires inside that modal loop. With no window to pass over, the first
        // modal one is taken.
        testing::WhenModalOpens(nullptr,
                                [](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        CTotemApp app;
        // False tells the caller that there is no main loop left to run.
        QVERIFY(!app.InitInstance());
    }

    void thePriceBoxesStopWhenFull() {
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            QLineEdit* sp98 = Edit(dlg, "IDC_EDIT_SP98");
            const QString many(40, QChar('8'));
            Type(sp98, many);
            // Only loose bounds, since the exact count depends on the font; the two FitsInBox
            // checks then show that typing stopped at the last character that fits.
            QVERIFY(sp98->text().size() > 2);
            QVERIFY(sp98->text().size() < many.size());
            QVERIFY(FitsInBox(*sp98, sp98->text()));
            QVERIFY(!FitsInBox(*sp98, sp98->text() + "8"));

            // A paste that would overflow keeps what fits.
            QLineEdit* go = Edit(dlg, "IDC_EDIT_GO");
            Type(go, "");
            QApplication::clipboard()->setText(many);
            QTest::keySequence(go, QKeySequence::Paste);
            // The same digits pasted must stop at the same count as when typed, which relies on
            // the two boxes being equally wide.
            QCOMPARE(go->text(), sp98->text());

            // TRAME scrolls: it takes any length.
            QLineEdit* trame = Edit(dlg, "IDC_EDIT_TRAME");
            Type(trame, many + many);
            QCOMPARE(trame->text(), many + many);

            // A field longer than its box is shown whole: the width limits
            // typing, it is no character limit.
            dlg.m_sp95 = std::string(30, '7');
            dlg.UpdateData(false);
            QCOMPARE(Edit(dlg, "IDC_EDIT_SP95")->text(), QString(30, QChar('7')));
        });
    }

    // Of a paste that would overflow, the box keeps the longest beginning of
    // it that fits at the caret, found here one character at a time.
    void aPasteKeepsTheLongestPartThatFits_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("paste");
        QTest::newRow("wide letters into an empty price box") << "IDC_EDIT_SP98"
                                                              << "" << 0 << QString(40, 'W');
        QTest::newRow("narrow then wide, caret inside the price")
            << "IDC_EDIT_SP95"
            << "2,2" << 1 << QString("i,il1") + QString(30, 'M');
        QTest::newRow("16,000 characters at the end of the port")
            << "IDC_EDIT_PORT"
            << "com" << 3 << QString(16000, '8');
        QTest::newRow("16,000 characters before the whole price")
            << "IDC_EDIT_GO_FROID"
            << "6,666" << 0 << QString("W8i,").repeated(4000);
        // setText puts the twelve letters in whatever their width, so the box may start out wider
        // than its limit.
        QTest::newRow("a box already full takes nothing") << "IDC_EDIT_GPL"
                                                          << "WWWWWWWWWWWW" << 12 << "8";
    }
    void aPasteKeepsTheLongestPartThatFits() {
        QFETCH(QString, box);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, paste);
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            QLineEdit* edit = Edit(dlg, qPrintable(box));
            // The whole paste, and each of its first beginnings, so that every
            // count of characters to drop is met.
            for (qsizetype length = 1; length <= paste.size();
                 length = length < 24 ? length + 1 : paste.size()) {
                const QString pasted = paste.left(length);
                // Each round starts from the same text. The caret is set second, because setText
                // moves it to the end.
                edit->setText(before);
                edit->setCursorPosition(caret);
                // The text the box would hold if `n` characters of the paste went in at the caret:
                // "2,2" with the caret at 1 and "i," pasted gives "2i,,2".
                const auto with = [&](qsizetype n) {
                    return QString(before).insert(caret, pasted.left(n));
                };
                // Counts up from nothing and stops at the first character too many, which gives
                // the expected answer without relying on how the box itself finds it.
                qsizetype kept = 0;
                while (kept < pasted.size() && FitsInBox(*edit, with(kept + 1))) ++kept;
                // A box that is already too full must take nothing, whatever the count above came
                // to.
                if (!FitsInBox(*edit, before)) kept = 0;

                QApplication::clipboard()->setText(pasted);
                QTest::keySequence(edit, QKeySequence::Paste);
                // With nothing kept, both sides of the choice are the text as it was before the
                // paste.
                QCOMPARE(edit->text(), kept > 0 || FitsInBox(*edit, before) ? with(kept) : before);
                // The caret ends up after the part that went in: from 1, with 3 characters kept,
                // it stands at 4.
                QCOMPARE(edit->cursorPosition(), caret + int(kept));
                // Lengths go 1 to 24 one by one and then jump to the whole paste. The loop's step
                // would then give that same length again and again, so this is what ends it.
                if (length == paste.size()) break;
            }
        });
    }

    void thePushLeavesAnUnchangedBoxAlone() {
        LinkState link;
        CTotemDlg dlg(link);
        RunModal(dlg, [&] {
            QLineEdit* sp98 = Edit(dlg, "IDC_EDIT_SP98");
            // In "1,111" this selects the characters at 1 to 3. The caret stands at 4, not at the
            // end, so a needless setText would show: it drops the selection and moves the caret to
            // 5.
            sp98->setSelection(1, 3);  // ",11", caret after it
            // Changing the port pushes the fields back to the boxes, though only the port's text
            // is different.
            QTest::mouseClick(Button(dlg, "IDC_BTN_CHANGE_COM"), Qt::LeftButton);
            QCOMPARE(Edit(dlg, "IDC_EDIT_PORT")->text(), QString("com2"));
            QCOMPARE(sp98->selectedText(), QString(",11"));
            QCOMPARE(sp98->cursorPosition(), 4);
        });
    }

    void theLayoutFollowsTheFont() {
        LinkState link;
        CTotemDlg dlg(link);
        QLineEdit* trame = Edit(dlg, "IDC_EDIT_TRAME");
        // The second size is set on the same window, so the layout has to be worked out again and
        // not only once at the start.
        for (const int points : {8, 16}) {
            QFont font = dlg.font();
            font.setPointSize(points);
            dlg.setFont(font);
            const QFontMetrics metrics(font);
            // The average width of the 52 letters, rounded: the sum is divided by 26, then halved
            // with 1 added. A sum of 364 gives 14, and 15 / 2 gives 7.
            const int bx =
                (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") /
                     26 +
                 1) /
                2;
            const int by = metrics.height();
            // The template measures 194 by 157 dialog units, a unit being a quarter of `bx` across
            // and an eighth of `by` down, rounded to the nearest pixel. With 7 and 16 that is 1360
            // / 4 = 340 by 2516 / 8 = 314.
            QCOMPARE(dlg.size(), QSize((194 * bx + 2) / 4, (157 * by + 4) / 8));
            QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
            QCOMPARE(trame->geometry().left(), (7 * bx + 2) / 4);
            // The width is the right edge less the left, each rounded on its own: with `bx` at 7,
            // 327 - 12 = 315.
            QCOMPARE(trame->geometry().width(), (187 * bx + 2) / 4 - (7 * bx + 2) / 4);
            for (QWidget* control : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // No control may be cut off by the window's edge at either size; the message names
                // the one that is.
                QVERIFY2(dlg.rect().contains(control->geometry()),
                         qPrintable(control->objectName()));
            }
        }
    }
};

}  // namespace totem::qt

// Creates the QApplication before the test object, then runs its slots in the order they are
// declared, each _data slot supplying the rows for the test of the same name.
QTEST_MAIN(totem::qt::TotemDlgTest)
#include "totem_dlg_test.moc"
