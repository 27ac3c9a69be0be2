// The console's file and folder chooser: it lists, it picks, and it neither changes anything nor
// leaves its roots (a link out of them included).
#include "UiTestSupport.h"
#include "support/TempDir.h"
#include "ui/shell/TF_FolderPicker.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::ui {
namespace {

// Collects the list's captions in order, so a whole listing can be compared at once.
QStringList entries(const TF_FolderPicker& p) {
    QStringList out;
    for (int i = 0; i < p.list()->count(); ++i)
        out << p.list()->item(i)->text();
    return out;
}

class FolderPickerTest : public ::testing::Test, public test::UiFixture {
protected:
    // The roots are site and media; outside lies beyond both. site/escape is a directory link to
    // outside, used to check that a link cannot lead out of the roots.
    FolderPickerTest() {
        for (const char* d : {"site/sub", "media/stick", "outside"})
            std::filesystem::create_directories(dir.file(d));
        for (const char* f : {"site/ostrel.mdb", "site/notes.txt", "outside/secret.mdb"})
            dir.write(f, "x");
        std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("site/escape"));
    }
    QString path(const char* name) {
        // canonicalPath resolves links and returns an empty string for a path that does not exist,
        // so path("missing") is empty.
        return QDir(QString::fromStdString(dir.file(name))).canonicalPath();
    }
    quorvel::test::TempDir dir;
};

TEST_F(FolderPickerTest, ListsAndPicksInsideItsRootsOnlyAndChangesNothing) {
    TF_FolderPicker picker("Please Choose The Source Database File",
                           {path("site"), path("media"), path("missing")},
                           TF_FolderPicker::Mode::File, {"*.mdb"});
    // Two roots (the missing one left out): the list of roots first.
    EXPECT_EQ(picker.roots(), (QStringList{path("site"), path("media")}));
    EXPECT_EQ(entries(picker), (QStringList{path("site"), path("media")}));
    ASSERT_TRUE(picker.enter(path("site")));
    // Folders come first and carry a trailing slash, then the files matching *.mdb; notes.txt is
    // filtered out.
    EXPECT_EQ(entries(picker), (QStringList{"escape/", "sub/", "ostrel.mdb"}));
    // Out of the roots: not by name, not up from a root, not through a link.
    EXPECT_FALSE(picker.enter(path("outside")));
    EXPECT_FALSE(picker.enter("/"));
    // escape lies under site by name but resolves to outside, so it is refused like outside
    // itself.
    EXPECT_FALSE(picker.enter(path("site") + "/escape"));
    EXPECT_EQ(picker.currentFolder(), path("site"));
    // Up from a root returns to the list of roots, where currentFolder is empty; a second up stays
    // there.
    picker.up();
    EXPECT_TRUE(picker.currentFolder().isEmpty()) << "at a root, up shows the roots";
    picker.up();
    EXPECT_TRUE(picker.currentFolder().isEmpty());
    // Nothing here renames, deletes or makes anything.
    EXPECT_EQ(picker.list()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(picker.list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList buttons;
    for (const QPushButton* b : picker.findChildren<QPushButton*>())
        buttons << b->objectName();
    buttons.sort();
    // The object names are sorted so the comparison does not depend on the order of the children.
    EXPECT_EQ(buttons, (QStringList{"btn_Cancel", "btn_OK", "btn_Up"}));

    ASSERT_TRUE(picker.enter(path("site")));
    EXPECT_FALSE(picker.choose("notes.txt")) << "not among the files it is for";
    EXPECT_FALSE(picker.choose("sub")) << "a folder is not a file";
    EXPECT_TRUE(picker.choose("ostrel.mdb"));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.selected(), path("site/ostrel.mdb"));
    EXPECT_TRUE(QFile::exists(path("site/ostrel.mdb")));
}

TEST_F(FolderPickerTest, AFolderIsPickedByTheHookAsTheScreensAskForIt) {
    // chooseFolder hands its picker to the hook; the hook's expectations and choice run inside
    // that call.
    TF_FolderPicker::setHook([&](TF_FolderPicker& p) {
        EXPECT_EQ(p.currentFolder(), path("media")) << "a single root opens on it";
        ASSERT_TRUE(p.enter(path("media/stick")));
        EXPECT_TRUE(p.chooseCurrentFolder());
    });
    EXPECT_EQ(TF_FolderPicker::chooseFolder("Backup Destination", {path("media")}, nullptr),
              path("media/stick"));
    // A rejected picker makes chooseFolder return an empty string.
    TF_FolderPicker::setHook([](TF_FolderPicker& p) { p.reject(); });
    EXPECT_TRUE(
        TF_FolderPicker::chooseFolder("Backup Destination", {path("media")}, nullptr).isEmpty());
    // The hook is cleared so later pickers are not driven by it.
    TF_FolderPicker::setHook({});
}

} // namespace
} // namespace quorvel::ui
