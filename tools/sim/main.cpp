// quorvel-sim: runs a treatment profile on a site without screens, the way the console would,
// and prints the ticket on standard output.
#include "sim/Simulator.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace quorvel;
    std::string error;
    const auto options = app::ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "quorvel-sim: " << error << '\n' << app::SimUsage();
        return 64;
    }
    SystemClock clock;
    return app::RunSimulator(*options, clock, std::cout, std::cerr);
}
