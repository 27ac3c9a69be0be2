// The page's texts in the site's language: the shipped translations (i18n/Dictionary.tsv) looked
// up by their English. A text without a translation stays English.
#pragma once

#include <map>
#include <string>

namespace quorvel::view {

class PageTexts {
public:
    // `language`: the site's language index (0 English, 2 Japanese, 3 Spanish).
    explicit PageTexts(int language);

    std::string translate(const std::string& english) const;
    // Every translated text of the page, as a JSON object from English to the language.
    std::string json() const;

    // The English texts the page's files show (kept beside them in the dictionary).
    static const char* const* pageTexts();

private:
    std::map<std::string, std::string> texts_;
};

} // namespace quorvel::view
