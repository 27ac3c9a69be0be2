// The text forms the run records and the ticket use: times as "hh:nn:ss", numbers in the
// default float-to-text form with "." whatever the locale, and left-justified columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::control {

// "hh:nn:ss" of whole seconds; hours keep counting past 99 (a run never wraps at 24 hours).
std::string TimeText(std::int64_t seconds);
// The seconds of a "hh:nn:ss" text, read digit by digit; nullopt for anything else.
std::optional<std::int64_t> SecondsFromTimeText(const std::string& text);
// Up to 15 significant digits, no trailing zeros, "." as the decimal separator ("2.4", "14").
std::string FloatText(double value);
// Left-justified in `width` characters; a longer text is kept whole ("%-*s").
std::string PadRight(const std::string& text, int width);
// A decimal number written by FloatText or with a "," separator; nullopt when it is not one.
std::optional<double> ParseDecimal(const std::string& text);

} // namespace quorvel::control
