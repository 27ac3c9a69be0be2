// Real numbers in the logs and records: the shortest text that reads back to the same value
// ("5" for 5.0, "36.5", "0.1"), independent of the machine's locale.
#pragma once

#include <string>

namespace quorvel::io {

std::string FloatToText(double value);

} // namespace quorvel::io
