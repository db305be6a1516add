#include "box_width_limit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace totem::qt {

namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int kInnerMargin = 2;

// Keeps what was typed as long as it fits; of a paste that would overflow, the
// characters that fit. What the box held before is known from textChanged,
// which follows every change, pushed ones too.
class WidthLimit : public QValidator {
public:
    explicit WidthLimit(QLineEdit* edit) : QValidator(edit), edit_(edit), before_(edit->text()) {
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { before_ = text; });
    }

    State validate(QString& input, int& pos) const override {
        if (FitsInBox(*edit_, input)) return Acceptable;
        // The characters just inserted end at the caret: drop them, last ones
        // first, until the rest fits.
        for (qsizetype inserted = input.size() - before_.size(); inserted > 0 && pos > 0;
             --inserted) {
            input.remove(pos - 1, 1);
            --pos;
            if (FitsInBox(*edit_, input)) return Acceptable;
        }
        // Deleting from a text that was already too long is always allowed.
        const QFontMetrics metrics(edit_->font());
        return metrics.horizontalAdvance(input) <= metrics.horizontalAdvance(before_) ? Acceptable
                                                                                      : Invalid;
    }

private:
    QLineEdit* edit_;
    QString before_;
};

}  // namespace

bool FitsInBox(const QLineEdit& edit, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect area = edit.style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                           .marginsRemoved(edit.textMargins());
    return QFontMetrics(edit.font()).horizontalAdvance(text) <= area.width() - 2 * kInnerMargin;
}

void LimitTypingToWidth(QLineEdit* edit) { edit->setValidator(new WidthLimit(edit)); }

}  // namespace totem::qt
