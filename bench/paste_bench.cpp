// totem-paste-bench: how long a paste into a box that stops when full keeps
// the window busy. Pastes texts of growing length into the price box and the
// port box of the real main window, on the offscreen platform, and prints the
// median and the maximum time of a paste per length. Not a test.
//
//   QT_QPA_PLATFORM=offscreen totem-paste-bench [-n REPEATS]
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/qt/totem_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;

// Narrow and wide letters mixed, as a pasted line of text is.
QString Sample(int length) {
    static const char kLetters[] = "il1,WM8 ";
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) text += QChar(kLetters[i % (sizeof kLetters - 1)]);
    return text;
}

double PasteMs(QLineEdit* box, const QString& text) {
    box->clear();
    QApplication::clipboard()->setText(text);
    const auto start = Clock::now();
    box->paste();
    const auto end = Clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = 11;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: totem-paste-bench [-n REPEATS]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    totem::LinkState link;
    totem::qt::CTotemDlg dlg(link);
    dlg.show();

    std::printf("%-14s %8s %10s %10s %6s\n", "box", "chars", "median ms", "max ms", "kept");
    for (const char* id : {"IDC_EDIT_SP98", "IDC_EDIT_PORT"}) {
        auto* box = dlg.findChild<QLineEdit*>(id);
        for (const int length : {100, 1000, 4000, 16000}) {
            const QString text = Sample(length);
            std::vector<double> ms;
            for (int r = 0; r < repeats; ++r) ms.push_back(PasteMs(box, text));
            std::sort(ms.begin(), ms.end());
            std::printf("%-14s %8d %10.3f %10.3f %6lld\n", id, length, ms[ms.size() / 2], ms.back(),
                        static_cast<long long>(box->text().size()));
        }
    }
    return 0;
}
