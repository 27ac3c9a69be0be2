// The console's diagnostic messages: one line each on standard error, which a service's journal
// keeps. Under the journal a line starts with its syslog priority ("<4>") so the journal records
// the level; on a terminal the level is a word. No patient data and no secrets go in here.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Writes one line for the message (line breaks inside it become blanks) with a single write, so
// lines of several threads never interleave.
void LogDiagnostic(LogLevel level, std::string_view text);

// The name in front of every line ("quorvel" unless set).
void SetDiagnosticProgram(std::string name);

// The line as LogDiagnostic writes it, with the trailing newline.
std::string FormatDiagnostic(LogLevel level, std::string_view program, std::string_view text,
                             bool journal);

// True when standard error is the journal's stream, as the service manager announces it in
// JOURNAL_STREAM ("device:inode" of the stream).
bool StandardErrorIsJournal();

} // namespace quorvel
