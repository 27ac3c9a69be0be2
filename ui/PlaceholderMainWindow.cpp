/*
 * Builds the main screen as a grid of large touch buttons under a title and the current user's
 * name. The log-out, exit, password, About and Users buttons only emit signals for the owner to
 * act on. The Language button opens a menu that languageMenu() hands out to be filled. Open,
 * Editor, Previous Runs and Patients start disabled and nothing here enables them; Users follows
 * the rights passed to ShowAccessRights().
 */
#include "ui/PlaceholderMainWindow.h"

#include "ui/LanguageChange.h"
#include "ui/TouchStyle.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

PlaceholderMainWindow::PlaceholderMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("F_MainControlForm");
    setWindowTitle("Quorvel Hyperbaric Control");
    setMinimumSize(800, 600);

    auto* title = new QLabel("Quorvel Hyperbaric Control", this);
    title->setAlignment(Qt::AlignCenter);
    SetPointSize(title, 20, true);
    lbl_User = new QLabel(this);
    lbl_User->setObjectName("lbl_User");
    lbl_User->setAlignment(Qt::AlignCenter);
    SetPointSize(lbl_User, kTouchFontPoint);
    // A user name is shown as typed, outside the language change handling.
    KeepUntranslated(lbl_User);

    // Gives every big button the same width, a 96-pixel minimum height and bold 12-point text, and
    // returns it for the grid below.
    auto big = [&](const QString& caption, const QString& name) {
        auto* b = MakeTouchButton(caption, name, this, 176);
        b->setMinimumHeight(96);
        SetPointSize(b, 12, true);
        return b;
    };
    btn_Open = big("Open", "btn_Open");
    btn_Editor = big("Editor", "btn_Editor");
    auto* logOut = big("Log Out", "btn_LogOut");
    auto* exit = big("Exit", "btn_Exit");
    btn_Runs = big("Previous Runs", "btn_PreviousRuns");
    btn_Patients = big("Patients", "btn_Patients");
    auto* password = big("Change Password", "btn_ChangePassword");
    auto* about = big("About", "btn_About");
    // Their screens come with the run engine: disabled whatever the rights say.
    for (QPushButton* b : {btn_Open, btn_Editor, btn_Runs, btn_Patients})
        b->setEnabled(false);

    // The configuration screen's Users page, reachable until that screen exists.
    btn_Users = big("Users", "btn_Users");
    // Stays off until ShowAccessRights() reports the user right.
    btn_Users->setEnabled(false);
    auto* language = big("Language", "btn_Language");
    // The menu is parented to its button and deleted with it. The large font and item padding make
    // its entries easy to hit by touch.
    languageMenu_ = new QMenu("Language", language);
    languageMenu_->setObjectName("languageMenu");
    languageMenu_->setStyleSheet("QMenu { font-size: 16pt; } QMenu::item { padding: 14px 40px; }");
    language->setMenu(languageMenu_);

    // Signal-to-signal connections: the window only forwards the press, and whoever connects to
    // these signals does the work.
    connect(logOut, &QPushButton::clicked, this, &PlaceholderMainWindow::logOutRequested);
    connect(exit, &QPushButton::clicked, this, &PlaceholderMainWindow::exitRequested);
    connect(password, &QPushButton::clicked, this, &PlaceholderMainWindow::changePasswordRequested);
    connect(about, &QPushButton::clicked, this, &PlaceholderMainWindow::aboutRequested);
    connect(btn_Users, &QPushButton::clicked, this, &PlaceholderMainWindow::usersRequested);

    // Four columns. Row 0 holds Open, Editor, Log Out and Exit; row 1 holds the two records
    // buttons with its last two cells empty; row 2 holds the session tools and Users.
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    grid->addWidget(btn_Open, 0, 0);
    grid->addWidget(btn_Editor, 0, 1);
    grid->addWidget(logOut, 0, 2);
    grid->addWidget(exit, 0, 3);
    grid->addWidget(btn_Runs, 1, 0);
    grid->addWidget(btn_Patients, 1, 1);
    grid->addWidget(password, 2, 0);
    grid->addWidget(about, 2, 1);
    grid->addWidget(language, 2, 2);
    grid->addWidget(btn_Users, 2, 3);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(title);
    layout->addWidget(lbl_User);
    layout->addStretch();
    layout->addLayout(grid);
    layout->addStretch();
}

// Only the Users button follows the rights. The name is set here only for the built-in user; for
// any other user the label keeps whatever setUserName() last put there.
void PlaceholderMainWindow::ShowAccessRights(const people::AccessFlags& flags,
                                             std::int64_t currentUserId) {
    btn_Users->setEnabled(flags.UserRight);
    if (currentUserId == people::kBuiltInUserId)
        setUserName(people::kBuiltInUserName);
}

void PlaceholderMainWindow::setUserName(const QString& name) {
    lbl_User->setText(name);
}

// Every close is accepted, with no question asked.
void PlaceholderMainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

} // namespace quorvel::ui
