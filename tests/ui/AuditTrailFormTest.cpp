/*
 * Tests the audit trail screen over a database holding 600 audit rows, all stamped today. TrailDb
 * opens a fresh database in a TempDir and writes the rows through store::AuditTrail with a fixed
 * key and a marker file. It gives the form the same key and marker path. After prepare(), the
 * tests run checkChain() for the integrity label, narrow the rows by user, kind and date with
 * showRows(), and edit one row in SQL so the check must name it. The second test installs Spanish
 * texts before the form is built and expects both outcomes of the check translated.
 */
#include "UiTestSupport.h"
#include "support/TempDir.h"
#include "ui/records/TF_AuditTrailForm.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::ui;

namespace {

// Shared by the trail that writes the rows and the form that checks them.
const std::string kKey(store::kAuditKeyBytes, 'q');

struct TrailDb {
    quorvel::test::TempDir dir;
    store::Database db;
    TrailDb() {
        db.open(dir.file("ostrel.mdb"), "1234", store::Database::Mode::CreateIfMissing);
        const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
        // Every row gets the same local and UTC stamp, dated today, so a start date of tomorrow
        // hides them all.
        store::AuditTrail trail(db, kKey, marker(), "SN-9", [&] {
            return store::AuditStamp{today + " 09:00:00", today + "T08:00:00Z"};
        });
        trail.open();
        // More rows than one block, so that rows are read as they come into view.
        for (int i = 0; i < 600; ++i)
            trail.append(
                {i % 2 ? "Configuration" : "Log-in", "Field " + std::to_string(i), "1", "2"},
                {i % 3 ? "ANNA" : "BEN", i % 3 ? 3 : 4});
    }
    // The marker file lives in the test's folder, and both the writer and the form are given this
    // same path.
    std::string marker() const { return dir.file(store::kAuditMarkerFileName); }
    TF_AuditTrailForm::Context context() {
        return {[this]() -> store::Database& { return db; }, kKey, marker()};
    }
};

} // namespace

TEST(AuditTrailFormTest, FiltersByUserKindAndDateAndShowsTheCheck) {
    ui::test::UiFixture fixture;
    TrailDb t;
    TF_AuditTrailForm form(t.context());
    form.prepare();
    form.checkChain();
    EXPECT_EQ(form.model()->rowCount(), 600);
    EXPECT_EQ(form.model()->data(form.model()->index(599, 4), Qt::DisplayRole).toString(),
              "Field 599");
    // Row 0 is i = 0, divisible by 3, so user BEN with id 4.
    EXPECT_EQ(form.model()->data(form.model()->index(0, 2), Qt::DisplayRole).toString(), "BEN (4)");
    EXPECT_TRUE(form.lbl_Check->text().startsWith("Chain intact: 600 rows"));

    form.cb_User->setCurrentIndex(form.cb_User->findData("BEN"));
    form.cb_Kind->setCurrentIndex(form.cb_Kind->findData("Log-in"));
    form.showRows();
    // Worked: Log-in rows are the even i (300 of them). BEN rows are i divisible by 3, which
    // leaves i = 0, 6, ..., 594, that is 100 rows.
    EXPECT_EQ(form.model()->rowCount(), 100); // even rows that are multiples of 3
    form.de_From->setDate(QDate::currentDate().addDays(1));
    form.showRows();
    EXPECT_EQ(form.model()->rowCount(), 0);

    // A row changed by hand is named on the screen.
    t.db.exec("UPDATE AuditTrail SET ToValue = '3' WHERE Seq = 42");
    // The row was changed behind the trail's back, so the chain check run again must report it.
    form.checkChain();
    EXPECT_TRUE(form.lbl_Check->text().contains("row 42")) << form.lbl_Check->text().toStdString();
}

// The check's line is in the screen's language, the row it names included.
TEST(AuditTrailFormTest, TheCheckSpeaksTheScreensLanguage) {
    ui::test::UiFixture fixture;
    // The entries are set before the language switch and before the form exists, so every text the
    // form looks up finds its translation.
    fixture.dictionary.spanish["Chain intact: %1 rows"] = "Cadena íntegra: %1 filas";
    fixture.dictionary.spanish["CHAIN BROKEN at row %1: %2"] = "CADENA ROTA en la fila %1: %2";
    fixture.dictionary.spanish["its content or the row before it was changed, removed or "
                               "inserted"] = "su contenido cambió";
    // Switches to language 3, under which these Spanish entries are used in this test.
    Translation::setCurrentLanguage(3);
    TrailDb t;
    TF_AuditTrailForm form(t.context());
    form.prepare();
    form.checkChain();
    EXPECT_EQ(form.lbl_Check->text(), "Cadena íntegra: 600 filas");
    t.db.exec("UPDATE AuditTrail SET ToValue = '3' WHERE Seq = 42");
    form.checkChain();
    // Both parts are translated: the row number fills %1 and the translated reason fills %2.
    EXPECT_EQ(form.lbl_Check->text(), "CADENA ROTA en la fila 42: su contenido cambió");
}
