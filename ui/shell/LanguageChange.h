// Switching the screens to another language, and the main screen's "Language" menu.
//
// Each control remembers the English text it was first shown with, and every switch translates
// from that English original. A caption that once came out "Undefined" therefore comes back
// right at the next switch instead of staying "Undefined" for the rest of the program run.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QWidget;

namespace quorvel::ui {

// Translates every top-level window (visible or not) and the controls inside it from language
// `from` to `to`, then makes `to` the current language. Before the walk the seed hook runs,
// after it the persist hook (see Translation).
void ChangeLanguage(int from, int to);
// The walk over one window and its controls, without the hooks.
void TranslateWindow(QWidget* window, int from, int to);
// A window built after start-up, its captions in English: translated into the current language
// (and its child windows with it). Texts that the code sets in the current language must be set
// after this, or be kept untranslated.
void TranslateNewWindow(QWidget* window);
// Controls (and menus) whose texts a language change leaves alone: value displays, the
// "Language" menu's own items, labels that are set in code.
void KeepUntranslated(QObject* object);

// The "Language" menu. Language index 1 never has an item, so position p stands for index p
// when p is 0 and p + 1 otherwise.
class LanguageMenu : public QObject {
    Q_OBJECT
public:
    // `nameOf(index)`: the name shown for a language (its own name, never translated).
    LanguageMenu(QMenu* menu, int languageCount, const std::function<QString(int)>& nameOf,
                 int currentLanguage);

    static int indexOfPosition(int position) { return position == 0 ? 0 : position + 1; }
    static int positionOfIndex(int index) { return index == 0 ? 0 : index - 1; }

    const std::vector<QAction*>& items() const { return items_; }
    // A label showing a pressure rate: it reads "ΔP " and the word "Rate" in the language.
    void addRateLabel(QLabel* label);
    void applyRateLabels(int language);
    // Runs the start-up switch, once: from English to the configured language when that is not
    // English. Until then the current language is English.
    void applyStartLanguage();
    // What choosing an item does.
    void choose(int position);

signals:
    void languageChanged(int language);

private:
    QMenu* menu_;
    QActionGroup* group_;
    std::vector<QAction*> items_;
    std::vector<QLabel*> rateLabels_;
    int startLanguage_ = 0;
    bool started_ = false;
};

} // namespace quorvel::ui
