// `quorvel-admin archive`: see app/ArchiveCommand.h.
#include "app/ArchiveCommand.h"

#include <iostream>

int ArchiveSubcommand(int argc, char** argv) {
    return quorvel::app::RunArchiveCommand(std::vector<std::string>(argv, argv + argc), std::cout,
                                           std::cerr);
}
