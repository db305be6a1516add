#include "box_width_limit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <algorithm>

namespace totem::qt {

namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int kInnerMargin = 2;

// The width the box's text may take, in pixels.
int TextRoom(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect area = edit.style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                           .marginsRemoved(edit.textMargins());
    return area.width() - 2 * kInnerMargin;
}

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
        const int room = TextRoom(*edit_);
        const QFontMetrics metrics(edit_->font());
        const auto fits = [&](const QString& text) {
            return metrics.horizontalAdvance(text) <= room;
        };
        if (fits(input)) return Acceptable;
        // The characters just inserted end at the caret. The fewer of them are
        // kept, the narrower the text, so the longest part that fits is found
        // by bisection: a paste of any length costs a few measurements.
        const qsizetype inserted = std::min<qsizetype>(input.size() - before_.size(), pos);
        if (inserted > 0) {
            const auto dropping = [&](qsizetype n) { return QString(input).remove(pos - n, n); };
            qsizetype drop = inserted;
            if (fits(dropping(inserted))) {
                qsizetype fewest = 1;  // dropping fewer than this does not fit
                while (fewest < drop) {
                    const qsizetype mid = fewest + (drop - fewest) / 2;
                    if (fits(dropping(mid)))
                        drop = mid;
                    else
                        fewest = mid + 1;
                }
            }
            input.remove(pos - drop, drop);
            pos -= static_cast<int>(drop);
            if (fits(input)) return Acceptable;
        }
        // Deleting from a text that was already too long is always allowed.
        return metrics.horizontalAdvance(input) <= metrics.horizontalAdvance(before_) ? Acceptable
                                                                                      : Invalid;
    }

private:
    QLineEdit* edit_;
    QString before_;
};

}  // namespace

bool FitsInBox(const QLineEdit& edit, const QString& text) {
    return QFontMetrics(edit.font()).horizontalAdvance(text) <= TextRoom(edit);
}

void LimitTypingToWidth(QLineEdit* edit) { edit->setValidator(new WidthLimit(edit)); }

}  // namespace totem::qt
