// `quorvel-admin archive`: see app/ArchiveCommand.h.
#include "app/ArchiveCommand.h"
#include "common/SiteLock.h"

#include <iostream>

int ArchiveSubcommand(int argc, char** argv) {
    // The archive writes the site (and may take runs off it): not beside a running console.
    quorvel::SiteLock lock;
    if (argc >= 1 && !lock.acquire(argv[0], "quorvel-admin archive")) {
        std::cerr << "quorvel-admin: " << lock.problem() << "\n";
        return 1;
    }
    return quorvel::app::RunArchiveCommand(std::vector<std::string>(argv, argv + argc), std::cout,
                                           std::cerr);
}
