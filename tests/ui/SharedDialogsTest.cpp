/*
 * Exercises the console's shared dialogs under a Qt test fixture: the on-screen keyboard and
 * keypad typing into a target line edit, the common message dialog's buttons, translation and
 * answer hooks, the exit dialog's short and long forms, and the about box. Further tests check
 * that an exception escaping a slot first runs the application's fail-safe and is then shown
 * untranslated, and that run messages open separate non-modal dialogs. Several tests change static
 * state on TF_CommonDialog, TF_ShutDown, TF_Keyboard and Translation (target, next answer,
 * unanswered handler, language, translator); some reset it before ending.
 */
#include "UiTestSupport.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/shell/ConsoleApplication.h"
#include "ui/shell/MessageDialogPort.h"
#include "ui/shell/TF_AboutForm.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TF_Keypad.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

class SharedDialogs : public ::testing::Test, public test::UiFixture {};

// Finds a button by object name and records a test failure naming it when absent.
QPushButton* key(QWidget* panel, const QString& name) {
    auto* b = panel->findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
}

TEST_F(SharedDialogs, KeyboardTypesCapitalsAtTheEnd) {
    TF_Keyboard keyboard;
    QLineEdit box;
    box.setMaxLength(6);
    box.setText("ab");
    box.setCursorPosition(0);
    // The target is static: every keyboard and keypad types into it, the keypad below included.
    TF_Keyboard::setTarget(&box);

    // A letter is typed as a capital and appended, although the caret is at the start.
    key(&keyboard, "key_Q")->click();
    EXPECT_EQ(box.text(), "abQ"); // capital, and appended although the caret was at the start
    box.setCursorPosition(1);
    key(&keyboard, "key_7")->click();
    key(&keyboard, "key_Space")->click();
    EXPECT_EQ(box.text(), "abQ7 ");
    box.setCursorPosition(0);
    // Backspace removes the last character, wherever the caret is.
    key(&keyboard, "key_Backspace")->click();
    EXPECT_EQ(box.text(), "abQ7"); // the last character goes, wherever the caret was
    key(&keyboard, "key_Z")->click();
    key(&keyboard, "key_X")->click();
    key(&keyboard, "key_C")->click();
    // With a limit of 6, abQ7 plus Z and X fill the box and C is dropped.
    EXPECT_EQ(box.text(), "abQ7ZX"); // the box's limit holds

    QSignalSpy enter(&keyboard, &TF_Keyboard::enterPressed);
    QSignalSpy esc(&keyboard, &TF_Keyboard::escPressed);
    key(&keyboard, "key_Enter")->click();
    key(&keyboard, "key_Esc")->click();
    EXPECT_EQ(enter.count(), 1);
    EXPECT_EQ(esc.count(), 1);
    EXPECT_EQ(box.text(), "abQ7ZX");

    TF_Keypad keypad;
    box.clear();
    // 4, 0, backspace and 2 leave "42".
    key(&keypad, "key_4")->click();
    key(&keypad, "key_0")->click();
    key(&keypad, "key_Backspace")->click();
    key(&keypad, "key_2")->click();
    EXPECT_EQ(box.text(), "42");
    // The keypad may show only digits, the backspace arrow, ENTER and ESC.
    for (QPushButton* b : keypad.findChildren<QPushButton*>())
        EXPECT_TRUE(QRegularExpression("^([0-9]|<----|ENTER|ESC)$").match(b->text()).hasMatch())
            << b->text().toStdString();
    // Cleared so keyboards in later tests do not type into this box once it is destroyed.
    TF_Keyboard::setTarget(nullptr);
}

TEST_F(SharedDialogs, MessageDialogButtonsAndTranslation) {
    TF_CommonDialog dialog;
    auto visible = [&](const char* name) {
        return !dialog.findChild<QPushButton*>(name)->isHidden();
    };
    // Each case sets the dialog up, names the buttons that should show, the button to click and
    // the result that click must give.
    struct Case {
        std::function<void()> prepare;
        bool ok, yesNo;
        const char* button;
        int result;
    } cases[] = {
        {[&] { dialog.ShowError("T", "X"); }, true, false, "btn_OK", TF_CommonDialog::kOk},
        {[&] { dialog.ShowInfo("T", "X"); }, true, false, "btn_OK", TF_CommonDialog::kOk},
        {[&] { dialog.ShowConfirm("T", "X"); }, false, true, "btn_Yes", TF_CommonDialog::kYes},
        {[&] { dialog.ShowConfirm("T", "X"); }, false, true, "btn_No", TF_CommonDialog::kNo},
    };
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(visible("btn_OK"), c.ok);
        EXPECT_EQ(visible("btn_Yes"), c.yesNo);
        EXPECT_EQ(visible("btn_No"), c.yesNo);
        EXPECT_FALSE(visible("btn_Cancel"));
        // open shows the dialog without blocking so the click can be made; the click closes it
        // with the result.
        dialog.open();
        dialog.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_FALSE(dialog.isVisible());
    }

    // The seam answers without showing; title and text come out in the current language, the
    // detail as given.
    dictionary.spanish = {{"Remove Patient", "Quitar paciente"}, {"Really?", "¿De verdad?"}};
    Translation::setCurrentLanguage(3);
    dialog.ShowConfirmWithDetail("Remove Patient", "Really?", " 12345 ?");
    // The next answer makes exec return at once without showing the dialog.
    TF_CommonDialog::setNextAnswer(TF_CommonDialog::kYes);
    EXPECT_EQ(dialog.exec(), TF_CommonDialog::kYes);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.shownTitle(), "Quitar paciente");
    EXPECT_EQ(dialog.shownText(), "¿De verdad? 12345 ?");
    EXPECT_EQ(dialog.windowTitle(), "Quitar paciente");
    dialog.ShowError("Not known", "Neither");
    // A title and text missing from the dictionary show as "Undefined".
    EXPECT_EQ(dialog.shownText(), "Undefined");

    // Shown without blocking: the caller goes on while it is up.
    TF_CommonDialog::setUnansweredHandler({});
    dialog.ShowInfo("T", "X");
    dialog.showWithoutBlocking();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    dialog.findChild<QPushButton*>("btn_OK")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SharedDialogs, ShortExitDialogNeverReturnsExit) {
    TF_ShutDown dialog;
    auto* exit = dialog.findChild<QPushButton*>("btn_Exit");
    dialog.setLongForm(false);
    EXPECT_TRUE(exit->isHidden());
    dialog.open();
    // The dialog stays open with the choice Cancel; only Shutdown ends it, with result 7, while
    // Exit in the long form gives 6.
    exit->click(); // even a click that reaches the hidden button
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.choice(), ExitChoice::Cancel);
    dialog.findChild<QPushButton*>("btn_Shutdown")->click();
    EXPECT_EQ(dialog.choice(), ExitChoice::Shutdown);
    EXPECT_EQ(dialog.result(), 7);

    dialog.setLongForm(true);
    EXPECT_FALSE(exit->isHidden());
    dialog.open();
    exit->click();
    EXPECT_EQ(dialog.choice(), ExitChoice::Exit);
    EXPECT_EQ(dialog.result(), 6);

    TF_ShutDown::setNextChoice(ExitChoice::Exit);
    // In the short form even a preset Exit comes back as Cancel.
    EXPECT_EQ(TF_ShutDown::ShowExitProgramDialog(false), ExitChoice::Cancel);
    TF_ShutDown::setNextChoice(ExitChoice::Exit);
    EXPECT_EQ(TF_ShutDown::ShowExitProgramDialog(true), ExitChoice::Exit);
}

TEST_F(SharedDialogs, AboutShowsVersionAndDemoMode) {
    TF_AboutForm about;
    // The version label must be "v" followed by four dot-separated numbers.
    EXPECT_TRUE(QRegularExpression("^v\\d+\\.\\d+\\.\\d+\\.\\d+$")
                    .match(about.findChild<QLabel*>("lbl_Version")->text())
                    .hasMatch());
    auto* demo = about.findChild<QLabel*>("lbl_Demo");
    EXPECT_TRUE(demo->isHidden());
    about.setDemoMode(true);
    EXPECT_FALSE(demo->isHidden());
}

} // namespace
} // namespace quorvel::ui

namespace quorvel::ui {
namespace {

// Throws on every lookup, as the dictionary would over an unreadable database.
struct BrokenDictionary : TextTranslator {
    std::string Translate(int, int, const std::string&) override {
        throw std::runtime_error("file is encrypted or is not a database");
    }
};

TEST_F(SharedDialogs, AnEscapedErrorMakesOutputsSafeThenIsShownUntranslated) {
    auto* app = qobject_cast<ConsoleApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    std::vector<std::string> order;
    // The fail-safe and the unanswered handler both append to order, which shows the order they
    // ran in.
    app->setFailSafe([&] { order.push_back("safe"); });
    TF_CommonDialog::setUnansweredHandler([&](const QString&, const QString& text) {
        order.push_back(text.toStdString());
        return int(TF_CommonDialog::kOk);
    });
    BrokenDictionary broken;
    Translation::setTranslator(&broken);
    Translation::setCurrentLanguage(3);

    QObject target;
    // The slot throws; it is run from a zero-delay timer so the exception leaves through the event
    // loop and the application's handler.
    QObject::connect(&target, &QObject::objectNameChanged,
                     [] { throw std::runtime_error("disk I/O error"); });
    QTimer::singleShot(0, &target, [&] { target.setObjectName("x"); });
    QCoreApplication::processEvents();
    app->setFailSafe({});

    // The fail-safe ran before the message, and the message is the exception's text as thrown.
    EXPECT_EQ(order, (std::vector<std::string>{"safe", "disk I/O error"}));
    // The title is the untranslated "Error", since the translator threw as well.
    EXPECT_EQ(TF_CommonDialog::instance().shownTitle(), "Error"); // the dictionary failed too
}

} // namespace
} // namespace quorvel::ui

namespace quorvel::ui {
namespace {

TEST_F(SharedDialogs, RunMessagesDoNotBlockAndEachHasItsOwnDialog) {
    TF_CommonDialog::setUnansweredHandler({});
    MessageDialogPort port;
    port.ShowError("Check Door", "Door is not closed. You cannot run a profile!");
    port.ShowInfo("Idle Pressure", "Idle Pressure is not stable - chamber is decompressing!");
    // Every visible common dialog among the top-level widgets is collected; the two messages must
    // have one each.
    std::vector<TF_CommonDialog*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TF_CommonDialog*>(w); d && d->isVisible())
            shown.push_back(d);
    ASSERT_EQ(shown.size(), 2u);
    for (TF_CommonDialog* d : shown) {
        EXPECT_FALSE(d->isModal());
        d->findChild<QPushButton*>("btn_OK")->click();
    }
    // Runs pending deferred deletions before checking that no common dialog is still visible.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TF_CommonDialog*>(w) && w->isVisible());
}

} // namespace
} // namespace quorvel::ui
