/*
 * Formats with std::to_chars, whose default form is the shortest round-trip text.
 */
#include "io/FloatText.h"

#include <charconv>

namespace quorvel::io {

std::string FloatToText(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

} // namespace quorvel::io
