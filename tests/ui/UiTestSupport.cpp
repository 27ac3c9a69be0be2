/*
 * Shared setup for the UI tests. A Google Test global environment creates one ConsoleApplication
 * before the first test and deletes it after the last; it uses the offscreen platform unless
 * QT_QPA_PLATFORM is already set. FakeDictionary translates through English: the text is first
 * mapped back to its English key, then to the target language. UiFixture installs that dictionary
 * and a dialog handler that fails the test on any message left unanswered. Its destructor clears
 * the translator, language, hooks and handler so the next test starts from the defaults.
 */
#include "UiTestSupport.h"

#include "ui/shell/ConsoleApplication.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace quorvel::ui::test {

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static storage because the QApplication holds on to argc and argv for its whole
        // lifetime; locals would go out of scope when SetUp returns.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        app_ = new ConsoleApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

// Registered during static initialization, before the tests run. Google Test takes ownership of
// the environment object.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

// Language 3 selects the spanish map and 2 the japanese map. Any other language, 0 included, has
// no map.
std::map<std::string, std::string>* FakeDictionary::column(int language) {
    return language == 3 ? &spanish : language == 2 ? &japanese : nullptr;
}

// Example with spanish {"Present": "Actual"}: Translate(0, 3, "Present") finds "Present" known and
// returns "Actual", and Translate(3, 0, "Actual") maps back and returns "Present". A text that is
// in neither map gives "Undefined", and when it came in as English it is also appended to added.
std::string FakeDictionary::Translate(int from, int to, const std::string& text) {
    ++lookups;
    std::string english;
    if (from == 0) {
        english = text;
    } else if (auto* col = column(from)) {
        // Reverse lookup by translated text. If two English keys share a translation, the later
        // one in map order wins.
        for (const auto& [e, t] : *col)
            if (t == text)
                english = e;
    }
    bool known = !english.empty() && (spanish.count(english) || japanese.count(english));
    if (!known) {
        if (from == 0)
            added.push_back(text);
        return "Undefined";
    }
    if (to == 0)
        return english;
    auto* col = column(to);
    // When there is no map, a default iterator is used, and it is never compared because col is
    // checked first.
    auto it = col ? col->find(english) : decltype(spanish.end()){};
    return col && it != col->end() ? it->second : "Undefined";
}

UiFixture::UiFixture() {
    Translation::setTranslator(&dictionary);
    Translation::setCurrentLanguage(0);
    // After recording the failure, the handler answers kOk so the code under test can carry on and
    // the test can finish.
    TF_CommonDialog::setUnansweredHandler([](const QString& title, const QString& text) {
        ADD_FAILURE() << "unexpected message: " << title.toStdString() << " / "
                      << text.toStdString();
        return int(TF_CommonDialog::kOk);
    });
}

UiFixture::~UiFixture() {
    Translation::setTranslator(nullptr);
    Translation::setCurrentLanguage(0);
    Translation::setSeedHook({});
    Translation::setPersistHook({});
    TF_CommonDialog::setUnansweredHandler({});
}

} // namespace quorvel::ui::test
