// Wires the log-in screen and the main screen into a session: log-in, log-out, exit, change of
// password, About, language. Kept apart from main() so the flow can be driven in tests.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class LanguageMenu;
class TF_MainControlForm;
class TF_LoginForm;

class ConsoleShell : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool demoBoard = false;
        int languageCount = 1;
        std::function<QString(int)> languageName; // section "Languages"
        int currentLanguage = 0;
        // The main screen's step after every log-in.
        std::function<void()> postLoginStep;
        // The site's database key (the service account's password) is still the factory value:
        // the service account is told so at each log-in.
        bool factoryDatabaseKey = false;
        // A profile is running, held or ending (the run, stop or END Rx indicator is lit): no
        // log-out, no exit.
        std::function<bool()> profileRunning;
        // The main screen's "Configuration"; without it the Users page alone is shown.
        std::function<void()> openConfiguration;
        // The end of the program: exit backup and final clean-up (outputs made safe).
        std::function<void(bool shutdownRequested)> finish;
    };

    ConsoleShell(people::Users& users, Options options);
    ~ConsoleShell() override;

    // Shows the log-in screen (translated once into the current language).
    void start();
    // Opens on the main screen without a log-in: a run interrupted by a power loss goes on, with
    // nothing beyond the run and its notes.
    void startOnRestoredRun();
    // The restored run was left through "Main Menu": its session ends and the next action
    // needs a log-in. Nothing happens for a session someone logged in to.
    void endRestoredSession();
    // Ends the program and switches the computer off ("COMPUTER SHUTDOWN").
    void shutdown();
    // The turn-off input: as shutdown(), unless neither screen is shown.
    void turnOff();
    // Brings the visible screen to the front (a second start of the program asks for it).
    void raiseVisible();
    // Ends the program without a question, as Exit does (a termination signal asks for it).
    // Modal screens open at that moment are closed first, as their Cancel would close them, and
    // the program ends once their exec() has returned: whoever opened them goes on after exec()
    // and must still find the screens, the database and the station in place.
    void terminate();

    TF_LoginForm& loginForm() const { return *login_; }
    TF_MainControlForm& mainWindow() const { return *main_; }
    bool finished() const { return finished_; }

private:
    void onLoggedIn();
    void onLogOut();
    void onExit();

    people::Users& users_;
    Options options_;
    std::unique_ptr<TF_LoginForm> login_;
    std::unique_ptr<TF_MainControlForm> main_;
    LanguageMenu* languageMenu_ = nullptr;
    bool mainClosing_ = false;
    bool finished_ = false;
    int closeAttempts_ = 0;
};

} // namespace quorvel::ui
