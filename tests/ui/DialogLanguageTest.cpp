/*
 * Checks that dialogs built after start-up show their captions in the language in force, and that
 * a later ChangeLanguage translates them on from the language they show. The fixture opens a fresh
 * database with its schema and fills the test dictionary's Spanish and Japanese columns, keyed by
 * the English caption. Each case builds its dialog under Spanish, looks for the Spanish word,
 * switches to Japanese and looks again; the shared notice and message dialogs are checked after
 * the loop. A second test checks that the shipped translation table covers every check-list
 * caption in every offered language.
 */
#include "UiTestSupport.h"
#include "app/WoundCare.h"
#include "common/Clock.h"
#include "i18n/Dictionary.h"
#include "people/Users.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/run/NoticeDialogsPort.h"
#include "ui/run/TF_IOModifierForm.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/session/TF_ChangePasswordForm.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/session/TF_TreatmentOptions.h"
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace quorvel::ui {
namespace {

// Only labels, buttons and group-box titles are searched, and only for an exact match. A word
// shown in a line edit, a combo item or a window title is not found, so each case's expected
// caption must sit in one of these three.
bool shows(QWidget* w, const QString& text) {
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text)
            return true;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return true;
    for (QGroupBox* g : w->findChildren<QGroupBox*>())
        if (g->title() == text)
            return true;
    return false;
}

// Each test gets its own temporary folder and database. UiFixture supplies the `dictionary` that
// the translation lookups read.
class DialogLanguage : public ::testing::Test, public test::UiFixture {
protected:
    DialogLanguage() {
        db.open(dir.file("ostrel.mdb"), "4711", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // Rows are English, Spanish, Japanese. Each case's expected English caption must be listed
        // here, or the word searched for cannot match what the dialog shows.
        const std::vector<std::array<const char*, 3>> words = {
            {"OK", "Aceptar", "了解"},
            {"Cancel", "Cancelar", "取消"},
            {"CANCEL", "CANCELAR", "取消"},
            {"Enter your current password", "Contraseña actual", "現在のパスワード"},
            {"Username", "Usuario", "ユーザー名"},
            {"Exit Program", "Salir del programa", "プログラム終了"},
            {"Enter Note", "Introducir nota", "メモ入力"},
            {"Patients In The Chamber", "Pacientes en la cámara", "室内の患者"},
            {"Graph View", "Vista gráfica", "グラフ表示"},
            {"Primary Chamber Gas Supply", "Gas principal", "主ガス"},
            {"END TREATMENT", "TERMINAR TRATAMIENTO", "治療終了"},
            {"Yes", "Sí", "はい"},
        };
        // The English word is the key in both language columns.
        for (const auto& [english, spanish, japanese] : words) {
            dictionary.spanish[english] = spanish;
            dictionary.japanese[english] = japanese;
        }
    }

    quorvel::test::TempDir dir;
    store::Database db;
    // A fixed clock keeps the dates seen by the run-information and patient forms the same on
    // every run.
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    // The test logs in as DEMO/DEMO below, and this set-up must accept that log-in.
    people::Users users{db, {"SERVICE", "4711", "DEMO", true}, true};
};

// Dialogs made after start-up come up in the language in force, and a later switch takes them
// on from there (not from English, which would give "Undefined").
TEST_F(DialogLanguage, DialogsBuiltAfterStartUpAreTranslated) {
    // Change Password and Add User are built for a logged-in user, so the log-in must succeed
    // first.
    ASSERT_EQ(users.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> build;
        const char* english;
    };
    NoticeDialogsPort notices;
    // Two cases build the same Run Information form: one checks its OK button and the other its
    // group caption.
    const std::vector<Case> cases = {
        {"Change Password", [&] { return std::make_unique<TF_ChangePasswordForm>(users); },
         "Enter your current password"},
        {"Add User", [&] { return std::make_unique<TF_UserDialog>(users, std::nullopt); },
         "Username"},
        {"Exit Program", [] { return std::make_unique<TF_ShutDown>(); }, "Exit Program"},
        {"Run Information OK",
         [&] {
             return std::make_unique<TF_RunInformationForm>(db, 1, std::vector<std::string>{},
                                                            clock);
         },
         "OK"},
        {"Run Information",
         [&] {
             return std::make_unique<TF_RunInformationForm>(db, 1, std::vector<std::string>{},
                                                            clock);
         },
         "Patients In The Chamber"},
        {"Create Patient", [&] { return std::make_unique<TF_CreateTraineeForm>(db, clock); },
         "Cancel"},
        {"Open Profile",
         [&] {
             return std::make_unique<TF_OpenProfileForm>(
                 db, profiles::MakeDisplayScale(kPsi, 0, 50), 90, false, std::nullopt);
         },
         "Graph View"},
        {"Treatment Options", [] { return std::make_unique<TF_TreatmentOptions>(); },
         "Primary Chamber Gas Supply"},
        {"Check list", [] { return std::make_unique<TF_CheckList>(); }, "CANCEL"},
        {"Note", [] { return std::make_unique<TF_NoteDialog>(std::vector<std::string>{}); },
         "Enter Note"},
    };
    for (const Case& c : cases) {
        // Spanish (3) is set again before each build because the previous case left Japanese (2)
        // in force, and a dialog takes the language in force when it is built.
        Translation::setCurrentLanguage(3);
        std::unique_ptr<QWidget> w = c.build();
        const std::string english = c.english;
        EXPECT_TRUE(shows(w.get(), QString::fromStdString(dictionary.spanish[english]))) << c.name;
        // The widget already shows Spanish, so this checks that the switch translates from the
        // shown language rather than from English.
        ChangeLanguage(3, 2);
        EXPECT_TRUE(shows(w.get(), QString::fromStdString(dictionary.japanese[english])))
            << c.name << " after a switch";
    }

    // The alarm notices' buttons, and the message dialog's buttons at every message.
    Translation::setCurrentLanguage(3);
    // The notice dialogs and the common dialog are long-lived windows whose buttons are captioned
    // when shown, so each is checked right after a show.
    notices.show(control::Notice::DoorOpenPressurized, "");
    EXPECT_TRUE(
        shows(notices.dialog(control::Notice::DoorOpenPressurized), "TERMINAR TRATAMIENTO"));
    TF_CommonDialog::instance().ShowConfirm("Confirm", "Sure?");
    EXPECT_TRUE(shows(&TF_CommonDialog::instance(), "Sí"));
    // With Japanese in force, the error's "OK" button must read 了解, the Japanese column of the
    // "OK" row.
    Translation::setCurrentLanguage(2);
    TF_CommonDialog::instance().ShowError("Error", "Wrong");
    EXPECT_TRUE(shows(&TF_CommonDialog::instance(), "了解"));
}

// The check list's items are read before every treatment: each has its words in every language
// the console offers (without them an item showed blank).
TEST(CheckListLanguage, EveryItemIsShippedInEveryOfferedLanguage) {
    // The first column of each shipped row is its English key. emplace keeps the first row if a
    // key repeats.
    std::map<std::string, std::vector<std::string>> shipped;
    for (const auto& row : i18n::ShippedTranslations())
        shipped.emplace(row[0], row);
    for (const std::string& item : app::CheckListCaptions())
        for (int language : i18n::kOfferedLanguages) {
            const auto it = shipped.find(item);
            // The language number indexes the row's columns directly. A caption with no row at all
            // fails here too, not only one with an empty cell.
            EXPECT_TRUE(it != shipped.end() && !it->second[static_cast<size_t>(language)].empty())
                << item << " in " << i18n::LanguageColumn(language);
        }
}

} // namespace
} // namespace quorvel::ui
