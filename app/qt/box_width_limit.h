#pragma once
// Edit boxes that do not scroll their text: typing, pasting or dropping stops
// when the text fills the box, as a box without horizontal scrolling does.
// There is no character limit: a text pushed into the box from its field is
// shown whole however long it is, and the narrower a font, the more fits.
#include <QLineEdit>

namespace totem::qt {

void LimitTypingToWidth(QLineEdit* edit);

// Whether the text fits in the box's text area at the box's font.
bool FitsInBox(const QLineEdit& edit, const QString& text);

}  // namespace totem::qt
