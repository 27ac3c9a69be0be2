// Every English text the console can show has a shipped translation in every language the
// Language menu offers.
#include "ShownTexts.h"
#include "i18n/Dictionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unordered_map>

using namespace quorvel;

namespace {

// A text as the translation table writes it.
std::string escaped(const std::string& text) {
    // Writes a text the way the translation table stores it: newline as \n, tab as \t and a
    // backslash doubled, so "Two", a newline and "lines" become Two\nlines.
    std::string out;
    for (char c : text)
        out += c == '\n'   ? std::string("\\n")
               : c == '\t' ? std::string("\\t")
               : c == '\\' ? std::string("\\\\")
                           : std::string(1, c);
    return out;
}

} // namespace

TEST(ShownTexts, TheReaderFindsTheTextsAScreenShows) {
    const std::string source = R"src(
#include "ui/shell/TF_LoginForm.h" // "not a text"
void f() {
    setWindowTitle("Log In"); // "a comment"
    auto* b = new QPushButton(QStringLiteral("Log Out"), this);
    b->setObjectName("btn_LogOut");
    TF_CommonDialog::Error("Login Error",
                           "Invalid username or password. "
                           "Please try again!");
    db.scalar("SELECT Name FROM Users WHERE ID = ?", {id});
    label->setText(QString("%1 psi").arg(p));
    label->setText(inLanguage("%1 of %2"));
    setStyleSheet("QLabel { color: red; }");
    const char c = '"';
    LogEvent("AIRBREAK STARTED");
    group->addItems({"PSI", "Run Settings"});
}
)src";
    std::vector<std::string> shown;
    for (const auto& lit : test::ReadLiterals(source))
        if (test::IsShownText(lit))
            shown.push_back(lit.text + "@" + lit.call + ":" + std::to_string(lit.line));
    const std::vector<std::string> expected = {
        "Log In@setWindowTitle:4",  "Log Out@QPushButton:5",
        "Login Error@Error:7",      "Invalid username or password. Please try again!@Error:8",
        "%1 of %2@inLanguage:12",   "PSI@addItems:16",
        "Run Settings@addItems:16",
    };
    // The expected order is the order in the source, since ReadLiterals reports literals as it
    // meets them.
    EXPECT_EQ(shown, expected);
}

TEST(ShownTexts, EveryShownTextIsTranslatedIntoEveryOfferedLanguage) {
    const auto shown = test::CollectShownTexts(QUORVEL_SOURCE_DIR);
    // The collection reaches the screens, their messages and the run's notices.
    for (const char* sample : {"Login", "Profile Editor", "DECOMPRESSION BEGINS IN",
                               "Do you really want to end the treatment?"})
        EXPECT_TRUE(shown.count(sample)) << sample;

    // Shipped rows are keyed by their English text in column 0; each language number is also the
    // index of its column in the row.
    std::unordered_map<std::string, const std::vector<std::string>*> shipped;
    for (const auto& row : i18n::ShippedTranslations())
        shipped.emplace(row[0], &row);
    std::string missing;
    int count = 0;
    for (const auto& [text, where] : shown) {
        const auto it = shipped.find(text);
        // A text counts once for each offered language whose column is empty, or for every one of
        // them when it has no row at all.
        for (int language : i18n::kOfferedLanguages) {
            if (it != shipped.end() && !(*it->second)[static_cast<size_t>(language)].empty())
                continue;
            missing += "  " + where + " " + i18n::LanguageColumn(language) + ": \"" + text + "\"\n";
            ++count;
        }
    }
    // For a translator: the missing texts as rows to fill in.
    if (const char* out = std::getenv("QUORVEL_MISSING_TRANSLATIONS")) {
        std::ofstream file(out);
        for (const auto& [text, where] : shown)
            if (!shipped.count(text))
                file << escaped(text) << "\t" << where << "\n";
    }
    EXPECT_EQ(count, 0) << "texts without a translation (i18n/Dictionary.tsv):\n" << missing;
}
