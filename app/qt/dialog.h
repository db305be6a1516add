#pragma once
// The little a dialog needs besides Qt: a template laid out in dialog units,
// the data exchange run by UpdateData, an initialisation before the window
// shows, and the keys of a dialog as the Windows dialog manager has them:
// Enter clicks the push button that Tab moved the focus to, and anywhere else
// clicks the default button or ends the dialog after a pull; Escape and the
// close box end it; Shift and Ctrl change neither; F1 asks for help.
#include <QDialog>
#include <QPushButton>
#include <vector>

#include "data_exchange.h"
#include "dialog_units.h"
#include "res/dialog_templates.h"

namespace totem::qt {

class Dialog : public QDialog {
public:
    // width and height: the client area of the template, in dialog units.
    Dialog(int width, int height, QWidget* parent = nullptr);

    // Runs OnInitDialog, shows the dialog and returns once it has ended.
    int DoModal();

    // true: the boxes' texts into the fields; false: the fields into the boxes.
    // False when a pulled text had a character the fields cannot hold.
    bool UpdateData(bool saveAndValidate = true);

    // The dialog manager's base units for the dialog's current font.
    DialogUnits Units() const { return DialogUnits::FromFont(font()); }

protected:
    // One DDX_Text per box, in the order the fields are exchanged.
    virtual void DoDataExchange(DataExchange& dx);
    // Pushes the fields into the boxes; true puts the focus on the first
    // control that takes it from the Tab key.
    virtual bool OnInitDialog();
    // Enter when no default button exists: pull the texts, then end.
    virtual void OnOK();
    // Escape and the close box: end without pulling.
    virtual void OnCancel();
    // F1: no help file is installed.
    virtual void OnHelp();

    // Makes a control of the template and places it. Enter is the dialog's
    // business, so no button is an auto-default one; an edit without
    // horizontal scrolling stops taking text when full; an icon control
    // takes the size of its picture.
    QWidget* AddControl(const res::TemplateControl& control);
    // Places a control; its pixels follow the font. A width and height of 0
    // keep the control's own size.
    void Place(QWidget* control, int x, int y, int width = 0, int height = 0);

    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    void Layout();

    struct Placement {
        QWidget* control;
        int x, y, width, height;
    };
    int width_;
    int height_;
    std::vector<Placement> placements_;
    // The push button Enter clicks: the one Tab or Shift+Tab last moved the
    // focus to, until the focus moves to a control that is no push button.
    // The focus the dialog opens with, or a click, makes no button the default.
    QPushButton* focusDefault_ = nullptr;
    bool openingFocus_ = false;
};

}  // namespace totem::qt
