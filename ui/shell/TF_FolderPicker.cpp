/*
 * Presents a modal chooser limited to a set of canonical root folders. The constructor resolves
 * and de-duplicates the roots, then enters the single root or lists all of them. fill rebuilds the
 * list for current_, and enter and up move current_ only after inside confirms the path lies under
 * a root. Activating an item descends into a folder or, in File mode, picks a file; choose and
 * chooseCurrentFolder set selected_ and accept. chooseFolder and chooseFile run the picker through
 * runPicker, which calls a test hook instead of exec when one is set.
 */
#include "ui/shell/TF_FolderPicker.h"

#include "store/Backup.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace quorvel::ui {

namespace {

// The item text differs from the path (folders carry a trailing "/"), so the path and the kind are
// stored in their own roles.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIsFolderRole = Qt::UserRole + 2;

// A function-local static shared by all pickers; an empty hook means exec.
std::function<void(TF_FolderPicker&)>& hook() {
    static std::function<void(TF_FolderPicker&)> h;
    return h;
}

// Unset means the real mount folders; a set list, even an empty one, replaces them.
std::optional<QStringList>& mediaOverride() {
    static std::optional<QStringList> roots;
    return roots;
}

// canonicalFilePath resolves links and "..", and returns empty for a path that does not exist,
// which inside treats as outside.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// With a hook, the result is whatever the hook left; if it neither accepts nor rejects, result()
// keeps its initial value, which is not Accepted, so "" is returned.
QString runPicker(TF_FolderPicker& picker) {
    if (hook())
        hook()(picker);
    else
        picker.exec();
    return picker.result() == QDialog::Accepted ? picker.selected() : QString();
}

} // namespace

TF_FolderPicker::TF_FolderPicker(const QString& title, const QStringList& roots, Mode mode,
                                 const QStringList& nameFilters, QWidget* parent)
    : QDialog(parent), mode_(mode), filters_(nameFilters) {
    setObjectName("F_FolderPicker");
    setWindowTitle(title);
    setModal(true);
    resize(640, 480);
    DrawOwnFrame(this);
    // Missing or non-folder roots are dropped, and roots that resolve to the same folder, such as
    // "/mnt" and a link to it, are kept once.
    for (const QString& r : roots) {
        const QString c = canonical(r);
        if (!c.isEmpty() && QFileInfo(c).isDir() && !roots_.contains(c))
            roots_.append(c);
    }
    auto* layout = new QVBoxLayout(this);
    lbl_Folder = new QLabel(this);
    lbl_Folder->setObjectName("lbl_Folder");
    KeepUntranslated(lbl_Folder);
    layout->addWidget(lbl_Folder);
    lb_Entries = new QListWidget(this);
    lb_Entries->setObjectName("lb_Entries");
    lb_Entries->setContextMenuPolicy(Qt::NoContextMenu);
    lb_Entries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lb_Entries->setStyleSheet(
        "QListWidget { font-size: 14pt; } QListWidget::item { padding: 8px; }");
    KeepUntranslated(lb_Entries);
    layout->addWidget(lb_Entries, 1);
    connect(lb_Entries, &QListWidget::itemActivated, this, [this] { activate(); });
    auto* buttons = new QHBoxLayout;
    btn_Up = MakeTouchButton("Up", "btn_Up", this);
    btn_OK = MakeTouchButton("OK", "btn_OK", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    buttons->addWidget(btn_Up);
    buttons->addStretch();
    buttons->addWidget(btn_OK);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(btn_Up, &QPushButton::clicked, this, &TF_FolderPicker::up);
    // In File mode, or on the list of roots, OK acts like activating the selected item. In Folder
    // mode, a selected subfolder is chosen directly, and with no selection the listed folder
    // itself is chosen. File mode with nothing selected does nothing.
    connect(btn_OK, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = lb_Entries->currentItem();
        if (item && (mode_ == Mode::File || current_.isEmpty()))
            activate();
        else if (mode_ == Mode::Folder && item && item->data(kIsFolderRole).toBool())
            choose(item->text());
        else if (mode_ == Mode::Folder)
            chooseCurrentFolder();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateNewWindow(this);
    // With no roots, or several, the list of roots is shown instead.
    if (roots_.size() == 1)
        enter(roots_.front());
    else
        fill();
}

// Appending "/" keeps root "/media/usb" from containing "/media/usb2"; a root already ending in
// "/", such as "/", is used as it is.
bool TF_FolderPicker::inside(const QString& path) const {
    const QString c = canonical(path);
    if (c.isEmpty())
        return false;
    for (const QString& r : roots_)
        if (c == r || c.startsWith(r.endsWith('/') ? r : r + '/'))
            return true;
    return false;
}

bool TF_FolderPicker::enter(const QString& folder) {
    if (!inside(folder) || !QFileInfo(folder).isDir())
        return false;
    current_ = canonical(folder);
    fill();
    return true;
}

// At the only root, Up does nothing, and fill has already disabled its button.
void TF_FolderPicker::up() {
    if (current_.isEmpty())
        return;
    if (roots_.contains(current_)) {
        if (roots_.size() > 1) {
            current_.clear();
            fill();
        }
        return;
    }
    // QFileInfo::path() gives the parent folder; enter refuses it if it lies above every root.
    enter(QFileInfo(current_).path());
}

void TF_FolderPicker::fill() {
    lb_Entries->clear();
    lbl_Folder->setText(current_);
    // Mirrors up(): disabled on the list of roots and at a sole root.
    btn_Up->setEnabled(!current_.isEmpty() && (roots_.size() > 1 || !roots_.contains(current_)));
    if (current_.isEmpty()) {
        for (const QString& r : roots_) {
            auto* item = new QListWidgetItem(r, lb_Entries);
            item->setData(kPathRole, r);
            item->setData(kIsFolderRole, true);
        }
        return;
    }
    const QDir dir(current_);
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(f.fileName() + "/", lb_Entries);
        item->setData(kPathRole, f.absoluteFilePath());
        item->setData(kIsFolderRole, true);
    }
    if (mode_ == Mode::File) {
        for (const QFileInfo& f :
             dir.entryInfoList(filters_, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            auto* item = new QListWidgetItem(f.fileName(), lb_Entries);
            item->setData(kPathRole, f.absoluteFilePath());
            item->setData(kIsFolderRole, false);
        }
    }
}

void TF_FolderPicker::activate() {
    QListWidgetItem* item = lb_Entries->currentItem();
    if (!item)
        return;
    const QString path = item->data(kPathRole).toString();
    if (item->data(kIsFolderRole).toBool()) {
        enter(path);
        return;
    }
    // The file is checked again with inside, so a link leading out of the roots is not picked.
    if (mode_ == Mode::File && inside(path)) {
        selected_ = canonical(path);
        accept();
    }
}

// Trailing slashes are ignored on both sides, so "logs" and "logs/" both match the item "logs/".
// Only the first match counts: the wrong kind for the mode, or a path outside the roots, returns
// false without looking further.
bool TF_FolderPicker::choose(const QString& name) {
    QString plain = name;
    if (plain.endsWith('/'))
        plain.chop(1);
    for (int i = 0; i < lb_Entries->count(); ++i) {
        QListWidgetItem* item = lb_Entries->item(i);
        QString text = item->text();
        if (text.endsWith('/'))
            text.chop(1);
        if (text != plain)
            continue;
        const bool folder = item->data(kIsFolderRole).toBool();
        const QString path = item->data(kPathRole).toString();
        if (folder != (mode_ == Mode::Folder) || !inside(path))
            return false;
        selected_ = canonical(path);
        accept();
        return true;
    }
    return false;
}

bool TF_FolderPicker::chooseCurrentFolder() {
    if (mode_ != Mode::Folder || current_.isEmpty() || !inside(current_))
        return false;
    selected_ = current_;
    accept();
    return true;
}

QString TF_FolderPicker::chooseFolder(const QString& title, const QStringList& roots,
                                      QWidget* parent) {
    TF_FolderPicker picker(title, roots, Mode::Folder, {}, parent);
    return runPicker(picker);
}

QString TF_FolderPicker::chooseFile(const QString& title, const QStringList& roots,
                                    const QStringList& nameFilters, QWidget* parent) {
    TF_FolderPicker picker(title, roots, Mode::File, nameFilters, parent);
    return runPicker(picker);
}

QStringList TF_FolderPicker::mediaRoots() {
    if (mediaOverride())
        return *mediaOverride();
    QStringList roots;
    // Only the mount folders that exist on this system are returned.
    for (const char* m : {"/media", "/run/media", "/mnt"})
        if (QFileInfo(m).isDir())
            roots.append(m);
    return roots;
}

void TF_FolderPicker::setMediaRoots(const QStringList& roots) {
    mediaOverride() = roots;
}

QStringList TF_FolderPicker::backupRoots(const std::string& siteFolder) {
    const QString backup = QString::fromStdString(store::AutomaticBackupFolder(siteFolder));
    // The backup folder is created so that the constructor, which drops missing roots, keeps it as
    // the first root.
    QDir().mkpath(backup);
    return QStringList{backup} + mediaRoots();
}

void TF_FolderPicker::setHook(std::function<void(TF_FolderPicker&)> h) {
    hook() = std::move(h);
}

} // namespace quorvel::ui
