// Typing with a finger: the on-screen keyboard offers only what the field keeps, and a touch on a
// field whose screen has no keyboard opens the entry window, with the keypad and the limits for
// a number.
#include "UiTestSupport.h"
#include "common/Clock.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/shell/TF_FieldEntryForm.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TF_Keypad.h"
#include "ui/shell/TouchFirst.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

class TouchInput : public ::testing::Test, public test::UiFixture {
protected:
    ~TouchInput() override {
        TF_FieldEntryForm::setAutoAnswer(nullptr);
        TF_Keyboard::setTarget(nullptr);
        RemoveTouchFirst();
    }
    static QPushButton* key(QWidget* w, const char* name) {
        return w->findChild<QPushButton*>(name);
    }
};

// The hospital ID takes digits: its letters are greyed, so "H1001" cannot become 1001 unseen;
// the patient's identifier takes letters again.
TEST_F(TouchInput, KeyboardOffersOnlyWhatTheFieldKeeps) {
    quorvel::test::TempDir dir;
    store::Database db;
    db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    ManualClock clock{DateTime{2026, 12, 13, 9, 0, 0, 0}};
    TF_CreateTraineeForm form(db, clock);
    form.show();
    ASSERT_EQ(TF_Keyboard::target(), form.hospitalIdBox());
    EXPECT_FALSE(key(&form, "key_H")->isEnabled());
    EXPECT_FALSE(key(&form, "key_Space")->isEnabled());
    for (const char* k : {"key_H", "key_1", "key_0", "key_0", "key_1"})
        key(&form, k)->click();
    EXPECT_EQ(form.hospitalIdBox()->text(), "1001");
    EXPECT_TRUE(key(&form, "key_1")->isEnabled());

    form.identifierBox()->setFocus();
    TF_Keyboard::setTarget(form.identifierBox());
    EXPECT_TRUE(key(&form, "key_H")->isEnabled());
    key(&form, "key_H")->click();
    EXPECT_EQ(form.identifierBox()->text(), "H");
}

// A touch on a number field opens the keypad with the field's caption and limits; a value out of
// them is refused and says why, one inside is written. A text field gets the keyboard.
TEST_F(TouchInput, TouchOnAFieldOpensTheEntryWindow) {
    InstallTouchFirst(*qApp);
    QDialog screen;
    auto* form = new QFormLayout(&screen);
    auto* limit = new QDoubleSpinBox(&screen);
    limit->setRange(-5, 50);
    limit->setDecimals(1);
    limit->setValue(10);
    form->addRow("Warning Limit:", limit);
    auto* header = new QLineEdit(&screen);
    header->setMaxLength(8);
    form->addRow("Header 1:", header);
    screen.show();
    QApplication::processEvents();

    QStringList captions, limits;
    bool keypad = false, keyboard = false;
    QString refusal;
    TF_FieldEntryForm::setAutoAnswer([&](TF_FieldEntryForm& f) {
        captions << f.findChild<QLabel*>("lbl_Title")->text();
        limits << f.limitsLabel()->text();
        keypad = keypad || f.findChild<TF_Keypad*>();
        keyboard = keyboard || f.findChild<TF_Keyboard*>();
        if (f.findChild<TF_Keypad*>()) {
            f.editBox()->setText("60");
            EXPECT_FALSE(f.tryAccept());
            refusal = f.findChild<QLabel*>("lbl_Refusal")->text();
            f.editBox()->setText("-2.5");
        } else {
            EXPECT_EQ(f.editBox()->maxLength(), 8); // no more than the header keeps
            f.editBox()->setText("QUORVEL");
        }
        return f.tryAccept();
    });
    QTest::mouseClick(limit->findChild<QLineEdit*>(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(limit->value(), -2.5);
    QTest::mouseClick(header, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(header->text(), "QUORVEL");
    EXPECT_EQ(captions, QStringList({"Warning Limit", "Header 1"}));
    EXPECT_EQ(limits.value(0), "From -5.0 to 50.0");
    EXPECT_TRUE(refusal.contains("From -5.0 to 50.0"));
    EXPECT_TRUE(keypad);
    EXPECT_TRUE(keyboard);
    EXPECT_EQ(limit->buttonSymbols(), QAbstractSpinBox::NoButtons);
}

} // namespace
} // namespace quorvel::ui
