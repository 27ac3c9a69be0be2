/*
 * Keeps one process-wide translator, current language and two hook callbacks in a single static
 * state, which every static method of Translation reads or writes. The translator and hooks are
 * held, not owned: whoever sets them must keep them alive and set them again to null or empty
 * before they go.
 */
#include "ui/shell/Translation.h"

#include <exception>

namespace quorvel::ui {

namespace {

// The pointer may be null, and both hooks may be empty; each reader checks before use.
struct State {
    TextTranslator* translator = nullptr;
    int current = 0;
    std::function<void()> seed;
    std::function<void(int)> persist;
};

State& state() {
    static State s;
    return s;
}

} // namespace

void Translation::setTranslator(TextTranslator* translator) {
    state().translator = translator;
}
int Translation::currentLanguage() {
    return state().current;
}
void Translation::setCurrentLanguage(int language) {
    state().current = language;
}

QString Translation::translate(int from, int to, const QString& text) {
    // A null translator means there is no dictionary, so every text comes back unchanged.
    if (from == to || !state().translator || text.isEmpty())
        return text;
    try {
        return QString::fromStdString(state().translator->Translate(from, to, text.toStdString()));
    } catch (const std::exception&) {
        // A dictionary that cannot be read must not hide the message itself: it stays as it is.
        return text;
    }
}

QString Translation::fromEnglish(const QString& english) {
    // With the current language at 0, from and to are equal and English comes back without asking
    // the dictionary.
    return translate(0, currentLanguage(), english);
}

void Translation::setSeedHook(std::function<void()> seed) {
    state().seed = std::move(seed);
}
void Translation::setPersistHook(std::function<void(int)> persist) {
    state().persist = std::move(persist);
}
void Translation::runSeedHook() {
    if (state().seed)
        state().seed();
}
void Translation::runPersistHook(int language) {
    if (state().persist)
        state().persist(language);
}

} // namespace quorvel::ui
