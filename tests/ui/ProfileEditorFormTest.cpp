/*
 * Google Test cases that drive the profile editor window through its real buttons, shortcuts,
 * chart and grid against a site database made fresh for each test. The fixture builds the site,
 * installs the built-in profiles, and creates one editor whose context reads the database and the
 * delete right through lambdas. Message boxes never show. Their titles are recorded in `asked` and
 * their answers are taken in order from `answers`. The Save and Open dialogs are answered by
 * static auto-answer callbacks that each test sets and the destructor clears. A test must queue
 * exactly the answers its steps will ask for.
 */
#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/Clock.h"
#include "profiles/BuiltinProfiles.h"
#include "profiles/ProfileStore.h"
#include "sim/Simulator.h"
#include "store/DataModules.h"
#include "support/TempDir.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/profiles/TF_ProfileEditor.h"
#include "ui/profiles/TF_SaveProfileForm.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_MainControlForm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace quorvel::ui {
namespace {

using profiles::ProfileListKind;

class ProfileEditorFormTest : public ::testing::Test, public test::UiFixture {
protected:
    ProfileEditorFormTest() {
        CreateSite(folder, {true});
        site = OpenSite(folder, dm, clock);
        profiles::InstallBuiltinProfiles(dm.db(), clock);
        // The delete right is passed as a lambda, so it is read each time it is needed rather than
        // copied now. This lets a test flip `deleteRight` after the editor exists. The user
        // lambda's 7 is what the save test reads back as the modification user.
        editor = std::make_unique<TF_ProfileEditorForm>(TF_ProfileEditorForm::Context{
            [this]() -> store::Database& { return dm.db(); }, scale, 90, [] { return 7; },
            [this] { return deleteRight; }, &clock, folder + "/ostrel.mdb",
            site.secrets.databaseKey});
        // The title is recorded before the queue is checked, so even an unexpected message shows
        // up in `asked`. With an empty queue the test fails, but the code under test still
        // receives Cancel and can go on.
        TF_CommonDialog::setUnansweredHandler([this](const QString& title, const QString& text) {
            asked.push_back(title.toStdString());
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected message: " << title.toStdString() << ": "
                              << text.toStdString();
                return int(TF_CommonDialog::kCancel);
            }
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    // The Save and Open auto-answers are static and capture locals of the finished test by
    // reference. Clearing them keeps a later test from calling into dead frames.
    ~ProfileEditorFormTest() override {
        TF_SaveProfileForm::setAutoAnswer(nullptr);
        TF_OpenProfileForm::setAutoAnswer(nullptr);
    }

    // Saves through the Save Profile dialog with `name`; `accepted` tells what the dialog did.
    void answerSaveWith(const QString& name, bool* accepted = nullptr) {
        // The callback fills both boxes and calls `tryAccept`, which may refuse, for example on an
        // empty name. Its return value tells the caller whether the dialog ended accepted.
        // `accepted`, when given, must outlive the `FileSave` call that runs this callback.
        TF_SaveProfileForm::setAutoAnswer([name, accepted](TF_SaveProfileForm& f) {
            f.nameBox()->setText(name);
            f.descriptionBox()->setText("made in the editor");
            f.tryAccept();
            if (accepted)
                *accepted = f.result() == QDialog::Accepted;
            return f.result() == QDialog::Accepted;
        });
    }
    void openFromDatabase(const char* name) {
        TF_OpenProfileForm::setAutoAnswer(
            [name](TF_OpenProfileForm& f) { return f.selectProfile(name); });
        // An ASSERT inside a helper returns only from the helper, so the calling test goes on
        // after a failed open.
        ASSERT_TRUE(editor->FileOpen());
    }
    // The tests compare this count before and after a save to prove that refused or failed saves
    // added no Profile row.
    std::int64_t profileCount() { return dm.db().scalar("SELECT COUNT(*) FROM Profile")->asInt(); }

    quorvel::test::TempDir dir;
    // `dir` is declared first because members initialise in declaration order and `folder` is
    // built from it. The constructor body then runs with every member ready.
    std::string folder = dir.file("site");
    ManualClock clock{DateTime{2024, 3, 9, 10, 0, 0, 0}};
    store::TDataModules dm{folder};
    SiteStartupResult site;
    profiles::DisplayScale scale = profiles::MakeDisplayScale(kPsi, 0, 30); // psi, 0..30
    bool deleteRight = false;
    std::unique_ptr<TF_ProfileEditorForm> editor;
    // This is a FIFO queue: each message box consumes the front entry.
    std::deque<int> answers;
    std::vector<std::string> asked;
};

TEST_F(ProfileEditorFormTest, EditorButtonOnlyWithTheEditorRight) {
    TF_MainControlForm form;
    int requested = 0;
    QObject::connect(&form, &TF_MainControlForm::editorRequested, [&] { ++requested; });
    auto* editorButton = form.findChild<QPushButton*>("btn_Editor");
    people::AccessFlags rights;
    rights.OpenRunRight = true;
    // With only `OpenRunRight` set the button stays disabled. A click on a disabled QPushButton
    // emits nothing, so `requested` stays 0.
    form.ShowAccessRights(rights, 7);
    EXPECT_FALSE(editorButton->isEnabled());
    editorButton->click();
    EXPECT_EQ(requested, 0);
    rights.EditorRight = true;
    form.ShowAccessRights(rights, 7);
    EXPECT_TRUE(editorButton->isEnabled());
    editorButton->click();
    EXPECT_EQ(requested, 1);
    form.setSessionActionsEnabled(false); // an ordinary user's run
    EXPECT_FALSE(editorButton->isEnabled());
}

TEST_F(ProfileEditorFormTest, ShortcutsReachTheirActions) {
    editor->openEditor();
    // The window is made active and the test waits for it, because Ctrl shortcuts reach the
    // window's actions only while it is the active window.
    QApplication::setActiveWindow(editor.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    auto key = [&](int k) { QTest::keyClick(editor.get(), Qt::Key(k), Qt::ControlModifier); };
    const auto& model = editor->model();
    key(Qt::Key_A);
    editor->grid()->setFocus(); // the grid's own select-all must not take the key
    // Both Ctrl+A presses must add a segment, which gives the count of 2. The second press proves
    // the focused grid does not swallow the key.
    key(Qt::Key_A);
    EXPECT_EQ(model.list().SegmentCount, 2);
    key(Qt::Key_Z);
    EXPECT_EQ(model.list().SegmentCount, 1);
    key(Qt::Key_X);
    EXPECT_EQ(model.list().SegmentCount, 2);
    // Ctrl+9 sets the zoom factor to 1. Two presses of Ctrl+0 then bring it to 4.
    key(Qt::Key_9);
    EXPECT_EQ(model.state().ZoomFactor, 1);
    key(Qt::Key_0);
    key(Qt::Key_0);
    EXPECT_EQ(model.state().ZoomFactor, 4);
    key(Qt::Key_Delete);
    EXPECT_EQ(model.list().SegmentCount, 1);
    // Ctrl+R switches editing to the RD list, which starts with no segments. Ctrl+M returns to
    // Main.
    key(Qt::Key_R);
    EXPECT_EQ(model.editedKind(), ProfileListKind::RD);
    EXPECT_EQ(model.list().SegmentCount, 0);
    key(Qt::Key_M);
    EXPECT_EQ(model.editedKind(), ProfileListKind::Main);
    EXPECT_TRUE(editor->action("Act_FilePrint")->isEnabled()); // prints through the printout layout
    // The step buttons act on a press and repeat while held.
    editor->model().Select(1);
    editor->refresh();
    auto* inc = editor->findChild<QPushButton*>("btn_IncDepth");
    auto* repeat = editor->findChild<QTimer*>("tmr_buttonController");
    // A press alone makes one step: the end pressure goes from 15.0 to 15.5. The 250 ms repeat
    // timer starts with the press and stops on release.
    QTest::mousePress(inc, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(model.list()[1].EndPressure, 15.5);
    EXPECT_TRUE(repeat->isActive());
    EXPECT_EQ(repeat->interval(), 250);
    QTest::mouseRelease(inc, Qt::LeftButton);
    EXPECT_FALSE(repeat->isActive());
}

TEST_F(ProfileEditorFormTest, GridFollowsTheSelectionBothWays) {
    editor->openEditor();
    openFromDatabase("HBO 2.4 ATA 90");
    QTableView* grid = editor->grid();
    // There are seven segments plus a closing total row at grid row 7, whose duration column sums
    // to 120.
    EXPECT_EQ(grid->model()->rowCount(), 8); // seven segments and the total
    EXPECT_EQ(grid->model()->index(7, 3).data().toString(), "Total");
    EXPECT_EQ(grid->model()->index(7, 4).data().toString(), "120");
    editor->model().Select(5);
    editor->refresh();
    // Model segments are numbered from 1 and grid rows from 0. Model segment 5 shows at grid row
    // 4, and grid row 2 selects segment 3, whose time box reads 5.
    EXPECT_EQ(grid->currentIndex().row(), 4);
    grid->setCurrentIndex(grid->model()->index(2, 0));
    EXPECT_EQ(editor->model().selected(), 3);
    EXPECT_EQ(editor->findChild<QLineEdit*>("eb_Time")->text(), "5");
    grid->setCurrentIndex(grid->model()->index(7, 0)); // the total row selects nothing
    EXPECT_EQ(editor->model().selected(), -1);
}

TEST_F(ProfileEditorFormTest, MouseDragReshapesASegmentAndOneUndoRestoresIt) {
    editor->openEditor();
    editor->resize(800, 600);
    editor->model().AddSegment(); // 10 minutes to 15.0 psi
    editor->refresh();
    const profiles::ProfileSegmentList before = editor->model().list();
    QWidget* w = editor->chart();
    // Each event names the left button as its cause, and `buttons` gives the held state. The
    // release therefore passes `NoButton`, since nothing is held after it.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // `chartPixel` takes seconds and pressure. 600 s and 15.0 is the end point of the added
    // 10-minute segment, which is the handle that grabs the drag.
    const QPoint handle = editor->chartPixel(600, 15.0);
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    EXPECT_TRUE(editor->model().dragging());
    send(QEvent::MouseMove, editor->chartPixel(900, 20.0), Qt::LeftButton);
    // The drop at 1090 s and 19.8 is stored as 1080 s and 20.0, so the drag ends on rounded
    // values. The value box shows them with one decimal.
    send(QEvent::MouseMove, editor->chartPixel(1090, 19.8), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, editor->chartPixel(1090, 19.8), Qt::NoButton);
    EXPECT_EQ(editor->model().list()[1].Duration, 1080);
    EXPECT_DOUBLE_EQ(editor->model().list()[1].EndPressure, 20.0);
    EXPECT_EQ(editor->findChild<QLineEdit*>("Ed_Value")->text(), "20.0");
    // A single undo restores the list taken before the press, so the whole drag, moves included,
    // counts as one undo step.
    editor->action("Act_EditUndo")->trigger();
    EXPECT_EQ(editor->model().list(), before);
}

TEST_F(ProfileEditorFormTest, SaveRefusesAsksBeforeOverwritingAndKeepsTheEditorOnFailure) {
    editor->openEditor();
    editor->model().AddSegment();
    editor->refresh();
    // One segment: refused before the dialog shows.
    answers = {TF_CommonDialog::kOk};
    EXPECT_FALSE(editor->FileSave());
    EXPECT_EQ(asked.back(), "Profile Error");

    auto& m = editor->model();
    m.Select(-1);
    m.AddSegment(); // 10 min at 15.0: a hold
    m.Select(2);
    // Thirty steps take segment 2 from 15.0 to 0.0, at 0.5 per step.
    for (int k = 0; k < 30; ++k)
        m.DecPressure(); // down to the surface
    ASSERT_FALSE(m.CheckForSave());
    // This baseline lets the later checks show that the refused, declined and failing saves wrote
    // no profile.
    const auto profiles = profileCount();

    answers = {TF_CommonDialog::kOk}; // empty name
    bool accepted = true;
    answerSaveWith("", &accepted);
    EXPECT_FALSE(editor->FileSave());
    EXPECT_FALSE(accepted);
    EXPECT_EQ(asked.back(), "Profile Name");

    // "Short Demo" exists already. Answering No to "Overwrite?" leaves the dialog unaccepted, the
    // row count unchanged and the edits still unsaved.
    answers = {TF_CommonDialog::kNo}; // an existing name, not overwritten
    answerSaveWith("Short Demo", &accepted);
    EXPECT_FALSE(editor->FileSave());
    EXPECT_FALSE(accepted);
    EXPECT_EQ(asked.back(), "Overwrite?");
    EXPECT_EQ(profileCount(), profiles);
    EXPECT_TRUE(m.Changed());

    // The database refuses: the error shows, the editor keeps its profile and its changes.
    dm.db().exec("ALTER TABLE Profile_Segments RENAME TO Held_Aside");
    answers = {TF_CommonDialog::kOk};
    answerSaveWith("Built Here");
    const profiles::ProfileSegmentList shown = m.list();
    EXPECT_FALSE(editor->FileSave());
    EXPECT_EQ(asked.back(), "Error");
    EXPECT_TRUE(m.Changed());
    EXPECT_EQ(m.list(), shown);
    // After the table's name is restored, the count still equals the baseline, so the failed save
    // left no Profile row behind.
    dm.db().exec("ALTER TABLE Held_Aside RENAME TO Profile_Segments");
    EXPECT_EQ(profileCount(), profiles);

    answerSaveWith("Built Here");
    EXPECT_TRUE(editor->FileSave());
    EXPECT_FALSE(m.Changed());
    EXPECT_EQ(m.name(), "Built Here");
    EXPECT_TRUE(editor->windowTitle().endsWith("Profile Editor - Built Here"));
    EXPECT_EQ(profileCount(), profiles + 1);

    // Yes to "Overwrite?" replaces "Short Demo". Read back, it has the editor's two segments, with
    // segment 1 ending at 15.0, and the user 7 from the fixture's lambda.
    answers = {TF_CommonDialog::kYes};
    answerSaveWith("Short Demo");
    EXPECT_TRUE(editor->FileSave());
    const auto rec = profiles::FindProfileByName(dm.db(), "Short Demo");
    ASSERT_TRUE(rec);
    profiles::ProfileLists stored;
    profiles::ReadProfileFromDatabase(dm.db(), rec->profileNo, scale, 90, stored);
    EXPECT_EQ(stored.Main.SegmentCount, 2);
    EXPECT_EQ(stored.Main[1].EndPressure, 15.0);
    EXPECT_EQ(rec->modificationUserId, 7);
}

TEST_F(ProfileEditorFormTest, OpenOffersDeleteOnlyWithTheRightAndAsksToSaveFirst) {
    editor->openEditor();
    for (bool right : {false, true}) {
        deleteRight = right;
        // `shown` starts as the opposite of the expected value, so an auto-answer that never ran
        // fails the check below.
        bool shown = !right;
        TF_OpenProfileForm::setAutoAnswer([&](TF_OpenProfileForm& f) {
            shown = f.findChild<QPushButton*>("btn_Delete")->isVisibleTo(&f);
            return f.selectProfile("CO 3.0/2.0");
        });
        ASSERT_TRUE(editor->FileOpen());
        EXPECT_EQ(shown, right);
    }
    EXPECT_EQ(editor->model().name(), "CO 3.0/2.0");
    EXPECT_FALSE(editor->model().Changed());
    // A successful open also fills the Save form's name and description for the next save.
    EXPECT_EQ(editor->saveForm()->name(), "CO 3.0/2.0");
    EXPECT_FALSE(editor->saveForm()->description().isEmpty());

    editor->model().Select(2);
    editor->model().IncTime();
    // Changing segment 2 marks the profile changed, so the next Open first asks "Profile Changed".
    // No discards the change and the open proceeds.
    answers = {TF_CommonDialog::kNo}; // "Profile Changed": not saved, and Open goes on
    openFromDatabase("Short Demo");
    EXPECT_EQ(asked, (std::vector<std::string>{"Profile Changed"}));
    EXPECT_EQ(editor->model().name(), "Short Demo");
}

TEST_F(ProfileEditorFormTest, ClosingAsksAboutChangesThenWhetherToLeave) {
    int closed = 0;
    QObject::connect(editor.get(), &TF_ProfileEditorForm::closed, [&] { ++closed; });
    editor->openEditor();
    answers = {TF_CommonDialog::kNo}; // "Exit Editor": stay
    EXPECT_FALSE(editor->FileExit());
    EXPECT_EQ(asked, (std::vector<std::string>{"Exit Editor"}));
    EXPECT_TRUE(editor->isVisible());

    // A single segment cannot be saved. Yes to "Profile Changed" therefore ends in "Profile
    // Error", and the exit is abandoned with the changes kept.
    editor->model().AddSegment();
    // Yes to saving a profile that cannot be saved: the error, and the editor stays open.
    asked.clear();
    answers = {TF_CommonDialog::kYes, TF_CommonDialog::kOk};
    EXPECT_FALSE(editor->FileExit());
    EXPECT_EQ(asked, (std::vector<std::string>{"Profile Changed", "Profile Error"}));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->model().Changed());

    asked.clear();
    // No to saving, then Yes to "Exit Editor", hides the window and emits `closed` once. The next
    // `openEditor` starts a blank "Untitled" profile.
    answers = {TF_CommonDialog::kNo, TF_CommonDialog::kYes};
    editor->action("Act_FileExit")->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{"Profile Changed", "Exit Editor"}));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(closed, 1);
    // Opened again: a blank profile.
    editor->openEditor();
    EXPECT_EQ(editor->model().list().SegmentCount, 0);
    EXPECT_EQ(editor->model().name(), "Untitled");

    // The console ending closes every window: the editor goes without a question, which would
    // otherwise hold up a shutdown.
    editor->model().AddSegment();
    asked.clear();
    EXPECT_TRUE(editor->close());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(ProfileEditorFormTest, FollowsTheLanguage) {
    dictionary.spanish["Profile Editor"] = "Editor de Perfiles";
    dictionary.spanish["Add Segment"] = "Agregar Segmento";
    dictionary.spanish["Time (min):"] = "Tiempo (min):";
    Translation::setCurrentLanguage(3);
    // This editor is built without the user and delete-right callbacks, database file or key. The
    // test reads only its texts.
    TF_ProfileEditorForm spanish(
        TF_ProfileEditorForm::Context{[this]() -> store::Database& { return dm.db(); },
                                      scale,
                                      90,
                                      nullptr,
                                      nullptr,
                                      &clock,
                                      {},
                                      {}});
    EXPECT_EQ(spanish.action("Act_Add_Segment")->text(), "Agregar Segmento");
    EXPECT_TRUE(spanish.windowTitle().startsWith("Editor de Perfiles"));
    // "+" has no dictionary entry, so it stays as written.
    EXPECT_EQ(spanish.findChild<QPushButton*>("btn_IncDepth")->text(), "+");
}

// The console's kept editor is made again after a unit change in Configuration, and only then:
// an editor kept from before would go on editing in the old unit.
TEST_F(ProfileEditorFormTest, TheKeptEditorIsRebuiltAfterAPressureUnitChange) {
    // Each context differs only in the display scale, so any difference between kept editors comes
    // from the unit.
    const auto context = [this](profiles::DisplayScale s) {
        return TF_ProfileEditorForm::Context{[this]() -> store::Database& { return dm.db(); },
                                             s,
                                             90,
                                             [] { return 7; },
                                             [] { return false; },
                                             &clock,
                                             {},
                                             {}};
    };
    // A unit counts as shown when some label's text equals that unit's entry label exactly.
    const auto showsUnit = [](TF_ProfileEditorForm& e, PressureScale unit) {
        for (auto* l : e.findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(pressureUnit(unit).entryLabel))
                return true;
        return false;
    };
    std::unique_ptr<TF_ProfileEditorForm> kept;
    // The first call builds the editor and returns true. A second call with the same unit returns
    // false and keeps the same object.
    EXPECT_TRUE(KeepEditorInUnit(kept, context(scale)));
    TF_ProfileEditorForm* first = kept.get();
    EXPECT_FALSE(KeepEditorInUnit(kept, context(scale)));
    EXPECT_EQ(kept.get(), first); // same unit: the same window, with what it holds

    // A different unit returns true and replaces the editor. The new one, its model and its labels
    // use atm, with no psi label left.
    EXPECT_TRUE(KeepEditorInUnit(kept, context(profiles::MakeDisplayScale(kAta, 0, 30))));
    EXPECT_EQ(kept->displayUnit(), kAta);
    EXPECT_EQ(kept->model().scale().unit, kAta);
    EXPECT_TRUE(showsUnit(*kept, kAta));
    EXPECT_FALSE(showsUnit(*kept, kPsi));
}

// The whole road: a profile built from nothing with the editor's buttons, saved, found again in
// Open Profile, and run to completion by the simulator without an alarm.
TEST_F(ProfileEditorFormTest, ABuiltProfileRunsToCompletion) {
    editor->openEditor();
    editor->action("Act_FileNew")->trigger();     // 10 minutes to 15.0 psi
    editor->action("Act_Add_Segment")->trigger(); // a 10-minute hold there
    editor->action("Act_Add_Segment")->trigger(); // and one more, to be the descent
    auto* down = editor->findChild<QPushButton*>("btn_DecDepth");
    // Each press and release is one step, so thirty steps take the third segment from 15.0 to 0.0
    // at 0.5 each.
    for (int k = 0; k < 30; ++k) {
        QTest::mousePress(down, Qt::LeftButton);
        QTest::mouseRelease(down, Qt::LeftButton);
    }
    const auto& list = editor->model().list();
    ASSERT_EQ(list.SegmentCount, 3);
    EXPECT_EQ(list[3].EndPressure, 0.0);
    answerSaveWith("Built Here");
    ASSERT_TRUE(editor->FileSave());

    // A separate Open Profile form on the same database must find the saved profile with its three
    // segments.
    TF_OpenProfileForm open(dm.db(), scale, 90, false, std::nullopt);
    ASSERT_TRUE(open.selectProfile("Built Here"));
    EXPECT_EQ(open.segmentTable()->rowCount(), 3);

    std::ostringstream out, err;
    std::string error;
    const auto options = app::ParseSimArgs(
        {"--site", folder, "--speed", "max", "--profile", "Built Here", "--board", "demo"}, error);
    ASSERT_TRUE(options) << error;
    // The simulator gets its own clock, an hour after the fixture's, so its run is stamped apart
    // from the editor's save.
    ManualClock start(DateTime{2024, 3, 9, 11, 0, 0, 0});
    app::SimulationStats stats;
    ASSERT_EQ(app::RunSimulator(*options, start, out, err, &stats), app::kSimCompleted)
        << err.str();
    // The report text is matched exactly, including the two spaces after the colon.
    EXPECT_NE(out.str().find("ALARMS :  NONE"), std::string::npos) << out.str();
    EXPECT_EQ(dm.db().scalar("SELECT COUNT(*) FROM Run_Alarms")->asInt(), 0);
    // The first two segments are 10 minutes each: 2 × 600 s is 1,200,000 ms, the least a completed
    // run can take.
    EXPECT_GE(stats.completedAtMs, 20 * 60 * 1000); // the compression and the hold at least
}

// Move: source and destination chosen as files, the profile copied by Open Profile's move mode.
TEST_F(ProfileEditorFormTest, MoveCopiesAProfileIntoTheChosenFile) {
    const std::string other = dir.file("other");
    CreateSite(other, {true});
    store::TDataModules destination(other);
    ASSERT_TRUE(OpenSite(other, destination, clock).ok());
    auto count = [](store::Database& db) {
        return db.scalar("SELECT COUNT(*) FROM Profile WHERE Profile_Name = 'CO 3.0/2.0'")->asInt();
    };
    // Segments are deleted before their Profile row, because the subquery finds them through that
    // row's name.
    destination.db().exec("DELETE FROM Profile_Segments WHERE Profile_No IN "
                          "(SELECT Profile_No FROM Profile WHERE Profile_Name = 'CO 3.0/2.0')");
    destination.db().exec("DELETE FROM Profile WHERE Profile_Name = 'CO 3.0/2.0'");
    ASSERT_EQ(count(destination.db()), 0);
    std::vector<QString> titles;
    const QString files[] = {QString::fromStdString(folder + "/ostrel.mdb"),
                             QString::fromStdString(other + "/ostrel.mdb")};
    // Answers follow call order. Each title is pushed before indexing, so the first call gets the
    // source file and the second the destination.
    TF_ProfileEditorForm::setFileChooser([&](const QString& title) {
        titles.push_back(title);
        return files[titles.size() - 1];
    });
    bool moved = false;
    TF_OpenProfileForm::setAutoAnswer([&](TF_OpenProfileForm& f) {
        moved = f.selectProfile("CO 3.0/2.0") && f.moveSelected();
        // The move is done inside the callback. Returning false closes the form without opening a
        // profile.
        return false; // "Close"
    });
    editor->openEditor();
    EXPECT_TRUE(editor->Export());
    // The chooser captures `titles` and `files` by reference, so it is cleared before they go out
    // of scope.
    TF_ProfileEditorForm::setFileChooser(nullptr);
    EXPECT_TRUE(moved);
    EXPECT_EQ(titles, (std::vector<QString>{"Please Choose The Source Database File",
                                            "Please Choose The Destination Database File"}));
    EXPECT_EQ(count(destination.db()), 1);
    EXPECT_EQ(count(dm.db()), 1); // the source keeps it
}

// The oxygen-mask setting has no control on this screen; it goes through Open and Save as stored.
TEST_F(ProfileEditorFormTest, MaskAltitudeIsCarriedThroughOpenAndSave) {
    // The column is set directly because the screen has no control for it. After the overwrite
    // with Yes, the stored value is still 12.
    dm.db().exec("UPDATE Profile SET Mask_Altitude = 12 WHERE Profile_Name = 'Short Demo'");
    editor->openEditor();
    openFromDatabase("Short Demo");
    EXPECT_EQ(editor->model().maskAltitude(), 12);
    answers = {TF_CommonDialog::kYes}; // overwrite
    answerSaveWith("Short Demo");
    ASSERT_TRUE(editor->FileSave());
    EXPECT_EQ(profiles::FindProfileByName(dm.db(), "Short Demo")->maskAltitude, 12);
}

} // namespace
} // namespace quorvel::ui
