// The console's file and folder chooser: a list of the folders (and, when a file is asked for,
// the files) below a few fixed roots. It can neither rename, delete nor make anything, and it
// cannot leave its roots: the chamber PC is a kiosk, and these screens are reached by users
// with one right, or before any log-in (the recovery screen).
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace quorvel::ui {

class TF_FolderPicker : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Folder, File };

    // `roots`: the folders it may show (missing ones are left out, links resolved).
    // `nameFilters` ("*.mdb"): the files shown in File mode.
    TF_FolderPicker(const QString& title, const QStringList& roots, Mode mode,
                    const QStringList& nameFilters = {}, QWidget* parent = nullptr);

    // The folder whose entries are listed; empty while the list of roots is shown.
    QString currentFolder() const { return current_; }
    const QStringList& roots() const { return roots_; }
    // Lists that folder; refused (false, nothing changes) outside the roots.
    bool enter(const QString& folder);
    // One level up; at a root, the list of roots (when there are several).
    void up();
    // Picks the entry of that name in the current folder (a folder in Folder mode, a file in
    // File mode) and closes with OK; false when there is none.
    bool choose(const QString& name);
    // Folder mode: the folder listed now, with OK.
    bool chooseCurrentFolder();
    // The chosen path after OK, checked once more to be inside a root ("" otherwise).
    QString selected() const { return selected_; }
    QListWidget* list() const { return lb_Entries; }

    // Shows the chooser modally; "" when cancelled.
    static QString chooseFolder(const QString& title, const QStringList& roots, QWidget* parent);
    static QString chooseFile(const QString& title, const QStringList& roots,
                              const QStringList& nameFilters, QWidget* parent);

    // Removable media: the mount folders of the system that exist ("/media", "/run/media",
    // "/mnt"), unless set (tests).
    static QStringList mediaRoots();
    static void setMediaRoots(const QStringList& roots);
    // A backup's roots: the site's automatic backup folder and removable media.
    static QStringList backupRoots(const std::string& siteFolder);
    // Test seam: called with the chooser instead of showing it modally.
    static void setHook(std::function<void(TF_FolderPicker&)> hook);

    bool inside(const QString& path) const;

private:
    void fill();
    void activate();

    Mode mode_;
    QStringList roots_;
    QStringList filters_;
    QString current_;
    QString selected_;
    QLabel* lbl_Folder;
    QListWidget* lb_Entries;
    QPushButton* btn_Up;
    QPushButton* btn_OK;
};

} // namespace quorvel::ui
