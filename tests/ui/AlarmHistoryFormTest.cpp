/*
 * Tests the alarm history screen over two sources: a database with 600 alarm onsets plus one
 * acknowledgement, and a journal file that adds a new onset and a clearing. HistoryDb builds the
 * database in a TempDir and gives the form a database getter and the journal path. The test writes
 * the journal first, then builds the form and calls prepare(), so the journal's entries are merged
 * into the list. It then changes the priority, run and start date filters and calls showRows() to
 * apply them.
 */
#include "UiTestSupport.h"
#include "common/Clock.h"
#include "support/TempDir.h"
#include "ui/records/TF_AlarmHistoryForm.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::ui;
using store::AlarmJournalRecord;
using store::AlarmKind;

namespace {

// Milliseconds of today's local time at hour:minute, so the entries fall inside the form's dates
// whatever day the test runs.
std::int64_t todayAt(int hour, int minute) {
    const QDate d = QDate::currentDate();
    return DateTime{d.year(), d.month(), d.day(), hour, minute, 0, 0}.toLocalMs();
}

// The type is left at its default, which these tests treat as an onset. The fixed chamber pressure
// is the value the detail label is expected to show.
AlarmJournalRecord onset(std::int64_t id, AlarmKind kind, std::int64_t at, int run) {
    AlarmJournalRecord r;
    r.id = id;
    r.kind = kind;
    r.timeMs = at;
    r.runNumber = run;
    r.values.chamberPsi = 14.3;
    return r;
}

struct HistoryDb {
    quorvel::test::TempDir dir;
    // Declared after dir, so the database is closed before dir removes the folder.
    store::Database db;
    // Initialized after dir, which is declared first, so dir.file already has a path.
    std::string journal = dir.file(store::kAlarmJournalFileName);
    HistoryDb() {
        db.open(dir.file("ostrel.mdb"), "1234", store::Database::Mode::CreateIfMissing);
        // More entries than one block, so that entries are read as they come into view.
        std::vector<AlarmJournalRecord> records;
        // Worked pattern: entry i gets id i+1 and lies i seconds after 08:00. When i is divisible
        // by 3 it is a pressure-deviation emergency, otherwise DC supply. Odd i belong to run 21,
        // even i to run 0.
        for (int i = 0; i < 600; ++i)
            records.push_back(onset(i + 1,
                                    i % 3 ? AlarmKind::DcSupply : AlarmKind::DeviationEmergency,
                                    todayAt(8, 0) + i * 1000, i % 2 ? 21 : 0));
        AlarmJournalRecord ack;
        ack.type = AlarmJournalRecord::Type::Acknowledged;
        ack.id = 1;
        ack.timeMs = todayAt(8, 30);
        ack.userId = 3;
        ack.userName = "ANNA";
        records.push_back(ack);
        store::ImportAlarmJournal(db, records);
    }
    TF_AlarmHistoryForm::Context context() {
        // The getter captures this, so the HistoryDb must outlive the form.
        return {[this]() -> store::Database& { return db; }, journal};
    }
};

QString cell(TF_AlarmHistoryForm& f, int row, int col) {
    return f.model()->data(f.model()->index(row, col), Qt::DisplayRole).toString();
}

} // namespace

TEST(AlarmHistoryFormTest, FiltersByDateRunAndPriorityAndShowsWhatTheJournalAdds) {
    ui::test::UiFixture fixture;
    HistoryDb h;
    // The console's journal holds an alarm not yet taken in and the clearing of an old one.
    {
        // Scoped so that the journal is closed before the form reads the file.
        store::AlarmJournal journal(realFileSystem(), h.journal, false);
        journal.write(onset(5000, AlarmKind::PowerLoss, todayAt(9, 0), 0));
        AlarmJournalRecord cleared;
        cleared.type = AlarmJournalRecord::Type::Cleared;
        cleared.id = 1;
        cleared.timeMs = todayAt(8, 40);
        journal.write(cleared);
    }
    TF_AlarmHistoryForm form(h.context());
    form.prepare();
    // 600 imported onsets plus the journal's new one. The acknowledgement and the clearing fill
    // columns of row 0 (id 1) instead of adding rows.
    ASSERT_EQ(form.model()->rowCount(), 601);
    EXPECT_EQ(cell(form, 0, 2), "Pressure deviation");
    EXPECT_EQ(cell(form, 0, 1), "High");
    EXPECT_EQ(cell(form, 0, 3), "08:30:00 ANNA");
    EXPECT_EQ(cell(form, 0, 4), "08:40:00");
    // Row 599 is i = 599, odd, so run 21.
    EXPECT_EQ(cell(form, 599, 5), "21");
    // The journal's power loss at 09:00 comes last, after the imported entries.
    EXPECT_EQ(cell(form, 600, 2), "Power loss");
    // The newest is chosen, its values under the list.
    EXPECT_EQ(form.lbl_Detail->text(), "P 14.3 psi");

    form.cb_Priority->setCurrentIndex(form.cb_Priority->findData(1)); // medium
    form.se_Run->setValue(21);
    form.showRows();
    // Worked: run 21 keeps the 300 odd i. Dropping those divisible by 3 (3, 9, ..., 597, which is
    // 100 entries) leaves 200. The power loss has run 0 and drops out as well.
    EXPECT_EQ(form.model()->rowCount(), 200); // odd entries that are not multiples of 3
    form.de_From->setDate(QDate::currentDate().addDays(1));
    form.showRows();
    // Every entry is from today, so a start date of tomorrow excludes them all.
    EXPECT_EQ(form.model()->rowCount(), 0);
}
