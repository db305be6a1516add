// totem-panel: the price panel in a window.
#include <cstdio>
#include <cstring>

#include "cli/tool_start.h"
#include "totem_app.h"

// Answers the help and version options on standard output and hands any other command line to the
// Qt window. An option counts only as the sole argument, since main tests argc == 2: "-h -V" goes
// on to theApp.Run. Both answers return before a QApplication exists, so they need no display.
totem::qt::CTotemApp theApp;

namespace {

const char* const kPanelHelp =
    "usage : totem-panel [-h|--help] [-V|--version]\n"
    "Ouvre la fenêtre « Affichage Totem » : les six prix, le port (com1 au départ)\n"
    "et la trame ; AFFICHAGE les envoie à l'afficheur, « Change COM 1/+... » passe\n"
    "au port suivant (com1 à com12). La fenêtre ne lit ni n'écrit aucun fichier.\n"
    "  -h, --help      affiche cette aide\n"
    "  -V, --version   affiche la version\n";

bool Is(const char* arg, const char* shortName, const char* longName) {
    return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    totem::cli::StartTool();
    const bool version = argc == 2 && Is(argv[1], "-V", "--version");
    if (version || (argc == 2 && Is(argv[1], "-h", "--help"))) {
        if (version)
            totem::cli::PrintVersion("totem-panel");
        else
            std::fputs(kPanelHelp, stdout);
        // Status 0 needs FinishOutput to return true; printing alone is not enough.
        return totem::cli::FinishOutput("totem-panel") ? 0 : 1;
    }
    return theApp.Run(argc, argv);
}
