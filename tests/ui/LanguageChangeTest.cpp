#include "ui/shell/LanguageChange.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

// A window with one control of each kind a language change translates, and some it leaves.
struct Screen {
    Screen() {
        window.setWindowTitle("Patients");
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        group = new QGroupBox("Search", central);
        tabs = new QTabWidget(central);
        tabs->addTab(new QWidget, "Users");
        tabs->addTab(new QWidget, "Scales");
        radio = new QRadioButton("Male", central);
        button = new QPushButton("Close", central);
        tool = new QToolButton(central);
        tool->setText("Close");
        label = new QLabel("Surname", central);
        check = new QCheckBox("Editor", central);
        combo = new QComboBox(central);
        combo->addItems({"Male", "Female"});
        box = new QLineEdit("Close", central);
        value = new QLabel("Close", central);
        KeepUntranslated(value);
        for (QWidget* w : std::initializer_list<QWidget*>{group, tabs, radio, button, tool, label,
                                                          check, combo, box, value})
            layout->addWidget(w);
        window.setCentralWidget(central);
        QMenu* file = window.menuBar()->addMenu("Configuration");
        item = file->addAction("Close");
        languages = file->addMenu("Language");
    }
    QMainWindow window;
    QGroupBox* group;
    QTabWidget* tabs;
    QRadioButton* radio;
    QPushButton* button;
    QToolButton* tool;
    QLabel* label;
    QCheckBox* check;
    QComboBox* combo;
    QLineEdit* box;
    QLabel* value;
    QAction* item;
    QMenu* languages;
};

class LanguageChangeTest : public ::testing::Test, public test::UiFixture {
protected:
    LanguageChangeTest() {
        dictionary.spanish = {{"Patients", "Pacientes"}, {"Search", "Buscar"},
                              {"Users", "Usuarios"},     {"Scales", "Escalas"},
                              {"Male", "Hombre"},        {"Female", "Mujer"},
                              {"Close", "Cerrar"},       {"Surname", "Apellido"},
                              {"Editor", "Editor"},      {"Configuration", "Configuración"},
                              {"Language", "Idioma"},    {"Rate", "Tasa"}};
        dictionary.japanese = {{"Close", "閉じる"}};
    }
};

TEST_F(LanguageChangeTest, TranslatesEachKindOfControlButNotTheLanguageMenu) {
    Screen s;
    LanguageMenu menu(
        s.languages, 4,
        [](int i) {
            return QStringList{"English", "Arabic", "日本語", "Español"}[i];
        },
        0);
    int seeded = 0, persisted = -1;
    Translation::setSeedHook([&] { ++seeded; });
    Translation::setPersistHook([&](int l) { persisted = l; });

    ChangeLanguage(0, 3);
    EXPECT_EQ(seeded, 1);
    EXPECT_EQ(persisted, 3);
    EXPECT_EQ(Translation::currentLanguage(), 3);
    EXPECT_EQ(s.window.windowTitle(), "Pacientes");
    EXPECT_EQ(s.group->title(), "Buscar");
    EXPECT_EQ(s.tabs->tabText(0), "Usuarios");
    EXPECT_EQ(s.tabs->tabText(1), "Escalas");
    EXPECT_EQ(s.radio->text(), "Hombre");
    EXPECT_EQ(s.button->text(), "Cerrar");
    EXPECT_EQ(s.tool->text(), "Cerrar");
    EXPECT_EQ(s.label->text(), "Apellido");
    EXPECT_EQ(s.check->text(), "Editor");
    EXPECT_EQ(s.combo->itemText(0), "Hombre");
    EXPECT_EQ(s.combo->itemText(1), "Mujer");
    EXPECT_EQ(s.item->text(), "Cerrar");
    EXPECT_EQ(s.languages->menuAction()->text(), "Idioma");
    // Left alone: text boxes, marked value displays, the languages' own names.
    EXPECT_EQ(s.box->text(), "Close");
    EXPECT_EQ(s.value->text(), "Close");
    ASSERT_EQ(menu.items().size(), 3u);
    EXPECT_EQ(menu.items()[1]->text(), "日本語");
    EXPECT_EQ(menu.items()[2]->text(), "Español");
}

TEST_F(LanguageChangeTest, LaterSwitchesStartFromTheEnglishOriginal) {
    Screen s;
    s.label->setText("Not in the dictionary");
    ChangeLanguage(0, 3);
    EXPECT_EQ(s.label->text(), "Undefined");
    EXPECT_THAT(dictionary.added, ::testing::Contains("Not in the dictionary"));

    dictionary.spanish["Surname"] = ""; // a row whose Spanish is still empty
    s.check->setText("Surname");
    ChangeLanguage(3, 3);
    ChangeLanguage(0, 3);
    EXPECT_EQ(s.check->text(), "");

    ChangeLanguage(3, 0);
    EXPECT_EQ(s.label->text(), "Not in the dictionary");
    EXPECT_EQ(s.check->text(), "Surname"); // back from an empty translation
    EXPECT_EQ(s.button->text(), "Close");
    ChangeLanguage(0, 2);
    EXPECT_EQ(s.button->text(), "閉じる");
    ChangeLanguage(2, 3);
    EXPECT_EQ(s.button->text(), "Cerrar");

    // A caption the program sets while Spanish is shown is taken as Spanish.
    s.button->setText("Buscar");
    ChangeLanguage(3, 0);
    EXPECT_EQ(s.button->text(), "Search");
    const int lookups = dictionary.lookups;
    ChangeLanguage(0, 0);
    EXPECT_EQ(dictionary.lookups, lookups); // same language: the dictionary is not asked
    EXPECT_EQ(s.button->text(), "Search");
}

TEST_F(LanguageChangeTest, LanguageMenuSkipsIndexOneAndUpdatesRateLabels) {
    Screen s;
    QLabel rate;
    LanguageMenu menu(
        s.languages, 4, [](int i) { return QString("L%1").arg(i); }, 3);
    menu.addRateLabel(&rate);
    ASSERT_EQ(menu.items().size(), 3u);
    EXPECT_EQ(menu.items()[0]->text(), "L0");
    EXPECT_EQ(menu.items()[1]->text(), "L2");
    EXPECT_TRUE(menu.items()[2]->isChecked()); // language 3 sits at position 2

    Translation::setCurrentLanguage(0);
    menu.choose(0);
    EXPECT_TRUE(menu.items()[0]->isChecked());
    menu.choose(2);
    EXPECT_EQ(Translation::currentLanguage(), 3);
    EXPECT_EQ(s.button->text(), "Cerrar");
    EXPECT_EQ(rate.text(), QString::fromUtf8("\u0394P Tasa"));
    EXPECT_EQ(menu.items()[2]->text(), "L3");

    // A language the site does not list starts the screens in English.
    Screen other;
    LanguageMenu onlyEnglish(
        other.languages, 1, [](int) { return QString("English"); }, 1);
    onlyEnglish.applyStartLanguage();
    EXPECT_EQ(Translation::currentLanguage(), 0);
    EXPECT_EQ(other.button->text(), "Close");
    // A caption set before the start switch (a restored run sets its buttons and notices before
    // the screens start) is set in English and translated by the switch, not taken for English.
    Screen early;
    LanguageMenu startsInSpanish(
        early.languages, 4, [](int i) { return QString("L%1").arg(i); }, 3);
    early.button->setText(Translation::fromEnglish("Close"));
    startsInSpanish.applyStartLanguage();
    EXPECT_EQ(Translation::currentLanguage(), 3);
    EXPECT_EQ(early.button->text(), "Cerrar");
    EXPECT_EQ(std::count(dictionary.added.begin(), dictionary.added.end(), "Cerrar"), 0);
    ChangeLanguage(3, 0);

    // So does index 1, which the menu never offers (it has no translations): the English item is
    // the checked one and every caption stays readable.
    Screen third;
    LanguageMenu noItem(
        third.languages, 4, [](int i) { return QString("L%1").arg(i); }, 1);
    noItem.applyStartLanguage();
    EXPECT_EQ(Translation::currentLanguage(), 0);
    EXPECT_TRUE(noItem.items()[0]->isChecked());
    EXPECT_EQ(third.button->text(), "Close");

    EXPECT_EQ(LanguageMenu::indexOfPosition(1), 2);
    EXPECT_EQ(LanguageMenu::positionOfIndex(3), 2);
}

// Japanese captions are drawn with a font that has their glyphs, in their Japanese forms (the
// Chinese fonts of the same family draw some of the same characters differently).
TEST_F(LanguageChangeTest, JapaneseCaptionsUseTheJapaneseFont) {
    QLabel label(QString::fromUtf8("\u8a2d\u5b9a\u3092\u4fdd\u5b58\u3001\u76f4\u9aa8"));
    QTextLayout layout(label.text(), label.font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs)
        EXPECT_EQ(run.rawFont().familyName(), "Noto Sans CJK JP");
}

} // namespace
} // namespace quorvel::ui
