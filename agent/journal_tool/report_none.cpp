// totem-journal rapport in a build without the report (no cairo or pango).
#include <cstdio>

#include "agent/journal_tool/commands.h"

namespace totem::journal_tool {

int RunReport(const std::vector<std::string>&) {
    std::fprintf(stderr, "%s : ce totem-journal est construit sans le rapport de contrôle\n",
                 kProgram);
    return 3;
}

}  // namespace totem::journal_tool
