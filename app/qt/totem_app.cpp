#include "totem_app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "resources.h"
#include "totem_dlg.h"

namespace totem::qt {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool HasDisplay() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

int CTotemApp::Run(int argc, char** argv) {
    // Without a display Qt would stop on a plugin error that says nothing to
    // someone who only wants to send prices.
    if (!HasDisplay()) {
        std::fprintf(
            stderr,
            "totem-panel : pas d'affichage graphique (DISPLAY et WAYLAND_DISPLAY sont vides).\n"
            "Lancez totem-panel dans une session de bureau, ou sur un écran virtuel : xvfb-run "
            "totem-panel\n"
            "Sans fenêtre, totem-send envoie les prix : totem-send --test-prices\n");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("totem-panel"));
    QApplication::setWindowIcon(AboutIcon());
    InitInstance();
    return 0;
}

bool CTotemApp::InitInstance() {
    CTotemDlg dlg(g_linkState);
    dlg.DoModal();
    return false;
}

}  // namespace totem::qt
