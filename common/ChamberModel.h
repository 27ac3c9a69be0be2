#pragma once

namespace quorvel {

// The chamber model served (the configuration file's SystemType, stored as this number).
enum class ChamberModel {
    Standard = 0,  // fully driven by the console ("Sendrak")
    Orvik = 1,     // pressure also set with dials; starts from an idle pressure ("O.R.V.I.K.")
    OrvikLite = 2, // display only: the chamber is operated by hand ("O.R.V.I.K. Lite")
};

} // namespace quorvel
