// How the screens reach the dictionary: one current language for the whole program and a
// translator behind it. Without a translator every text stays English.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace quorvel::ui {

// The dictionary lookup: text in language `from` to language `to` (0 is English).
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    virtual std::string Translate(int from, int to, const std::string& text) = 0;
};

class Translation {
public:
    static void setTranslator(TextTranslator* translator);
    static int currentLanguage();
    static void setCurrentLanguage(int language);

    // Same language (or an empty text): the text unchanged, the dictionary is not asked. When
    // the dictionary cannot be read the text stays as it is.
    static QString translate(int from, int to, const QString& text);
    // From English into the current language.
    static QString fromEnglish(const QString& english);

    // Run by a language change before the walk (adding missing texts to the dictionary) and
    // after it (remembering the new language in the configuration file).
    static void setSeedHook(std::function<void()> seed);
    static void setPersistHook(std::function<void(int)> persist);
    static void runSeedHook();
    static void runPersistHook(int language);
};

} // namespace quorvel::ui
