// Finds the English texts the console can show by reading its sources: the literals of the
// screens (ui/) except those that are plainly not shown (object names, SQL, style sheets, formats,
// log lines), and in the core the literals handed to the message dialog and the run screen's
// captions, and those of the files that hold the notices' and procedures' texts.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

struct SourceText {
    std::string text;
    std::string where; // "ui/shell/TF_LoginForm.cpp:42"
};

// The literals of one source file with the name of the call each stands in (wrappers such as
// QStringLiteral skipped; "" outside any call). Adjacent literals are one text.
struct Literal {
    std::string text;
    std::string call;
    int line = 0;
};
std::vector<Literal> ReadLiterals(const std::string& source);

// Whether a literal of a screen's source is a text an operator can see.
bool IsShownText(const Literal& literal);

// Every shown text of the tree at `root`, each with its first place.
std::map<std::string, std::string> CollectShownTexts(const std::string& root);

} // namespace quorvel::test
