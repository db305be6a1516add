#pragma once
// The keys of the main dialog, one table for both windows: tests/wine drives
// the Windows program with it under Wine, tests/qt the Linux window, and both
// must end as the row says. The Windows dialog manager is the reference: the
// push button that Tab moves the focus to becomes the default one, so Enter
// clicks it; the button the dialog opens on, or one clicked with the mouse,
// has the focus without being the default, and Enter there is IDOK, as it is
// in a box. Enter and Escape end the dialog whatever Shift or Ctrl do.
#include <array>

namespace totem::testing {

enum class DialogKey { Enter, KeypadEnter, Escape };

enum KeyModifiers : unsigned { kNoModifier = 0, kShift = 1, kCtrl = 2 };

enum class KeyOutcome {
    EndsWithOk,      // IDOK: the texts are pulled, nothing is sent
    EndsWithCancel,  // IDCANCEL: nothing is pulled or sent
    Sends,           // AFFICHAGE was clicked: the prices went out, the window stays
    ChangesPort,     // Change COM was clicked: the port box says "com2", the window stays
};

struct KeyCase {
    const char* name;     // a test name
    int tabs;             // Tab presses from the first focus, the "Change COM 1/+..." button
    bool clickChangeCom;  // then a mouse click on "Change COM 1/+..." (the port becomes com2)
    const char* focus;    // the control that then has the focus
    DialogKey key;
    unsigned modifiers;
    KeyOutcome outcome;
};

// clang-format off
inline constexpr std::array<KeyCase, 12> kDialogKeys{{
    {"EnterInAPriceBox", 1, false, "IDC_EDIT_SP98", DialogKey::Enter, kNoModifier, KeyOutcome::EndsWithOk},
    {"ShiftEnterInAPriceBox", 1, false, "IDC_EDIT_SP98", DialogKey::Enter, kShift, KeyOutcome::EndsWithOk},
    {"CtrlEnterInTrame", 9, false, "IDC_EDIT_TRAME", DialogKey::Enter, kCtrl, KeyOutcome::EndsWithOk},
    {"KeypadEnterInThePortBox", 3, false, "IDC_EDIT_PORT", DialogKey::KeypadEnter, kNoModifier, KeyOutcome::EndsWithOk},
    {"EnterOnAffichage", 2, false, "IDC_BTN_AFFICHAGE", DialogKey::Enter, kNoModifier, KeyOutcome::Sends},
    {"ShiftEnterOnAffichage", 2, false, "IDC_BTN_AFFICHAGE", DialogKey::Enter, kShift, KeyOutcome::Sends},
    {"EnterOnChangeComReachedByTab", 11, false, "IDC_BTN_CHANGE_COM", DialogKey::Enter, kNoModifier, KeyOutcome::ChangesPort},
    {"EscapeInAPriceBox", 1, false, "IDC_EDIT_SP98", DialogKey::Escape, kNoModifier, KeyOutcome::EndsWithCancel},
    {"ShiftEscapeOnAffichage", 2, false, "IDC_BTN_AFFICHAGE", DialogKey::Escape, kShift, KeyOutcome::EndsWithCancel},
    {"CtrlEscapeInAPriceBox", 1, false, "IDC_EDIT_SP98", DialogKey::Escape, kCtrl, KeyOutcome::EndsWithCancel},
    {"EnterAtTheStart", 0, false, "IDC_BTN_CHANGE_COM", DialogKey::Enter, kNoModifier, KeyOutcome::EndsWithOk},
    {"EnterOnChangeComAfterAClick", 1, true, "IDC_BTN_CHANGE_COM", DialogKey::Enter, kNoModifier, KeyOutcome::EndsWithOk},
}};
// clang-format on

// How many rows send the prices: the Windows driver counts the exchanges.
constexpr int SendingKeyCases() {
    int n = 0;
    for (const KeyCase& c : kDialogKeys) n += c.outcome == KeyOutcome::Sends ? 1 : 0;
    return n;
}

}  // namespace totem::testing
