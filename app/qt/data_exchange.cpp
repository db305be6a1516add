#include "data_exchange.h"

#include <QValidator>

#include "app/cp1252.h"

namespace totem::qt {

bool PullText(const QLineEdit& edit, std::string& field) {
    const QString text = edit.text();
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    bool exact = true;
    field = Utf16ToCp1252Substituting(utf16, &exact);
    return exact;
}

void DDX_Text(DataExchange& dx, QLineEdit* edit, std::string& field) {
    if (dx.Saving()) {
        if (!PullText(*edit, field)) dx.Fail();
        return;
    }
    // Compared as the field would hold it: a box whose odd character was
    // replaced in the field keeps what the user typed.
    std::string shown;
    PullText(*edit, shown);
    if (shown == field) return;
    const std::u16string text = Cp1252ToUtf16(field);
    // A pushed text is shown whole, however long: a box's width limits
    // typing only, so its validator is kept out of the way meanwhile.
    const QValidator* typing = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    edit->setValidator(typing);
}

}  // namespace totem::qt
