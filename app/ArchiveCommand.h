// `quorvel-admin archive`: a records department archives patients without the console's
// screens, exactly as "Archive Patient" (or, with --remove, "Remove Patient") would.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quorvel::app {

// args: SITE --patient IDENTIFIER... --to FOLDER [--remove] [--overwrite]. Returns the exit
// code: 0 archived, 1 refused or failed (nothing deleted), 2 wrong arguments.
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

const char* ArchiveCommandUsage();

} // namespace quorvel::app
