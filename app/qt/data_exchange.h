#pragma once
// The exchange between the edit boxes (UTF-16 text) and the panel's fields
// (Windows-1252): one binding per box, run in both directions by UpdateData.
#include <QLineEdit>
#include <string>

namespace totem::qt {

class DataExchange {
public:
    explicit DataExchange(bool saveAndValidate) : saving_(saveAndValidate) {}

    // True: boxes to fields (the pull); false: fields to boxes (the push).
    bool Saving() const { return saving_; }
    // False once a pulled text held a character that Windows-1252 lacks.
    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }

private:
    bool saving_;
    bool ok_ = true;
};

// The whole text of the box, in Windows-1252; false when a character had to be
// replaced by kSubstitute.
bool PullText(const QLineEdit& edit, std::string& field);

// Pull: the box's whole text into the field. Push: the field into the box,
// unless the box already holds that text, so that its caret and selection stay
// where they were.
void DDX_Text(DataExchange& dx, QLineEdit* edit, std::string& field);

}  // namespace totem::qt
