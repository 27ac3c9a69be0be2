/*
 * Two touch dialogs used while a run is being opened: the note entry, which returns either the
 * typed text or the selected predefined note, and the check list, which succeeds only once every
 * item is ticked. Each dialog's ask() either runs it modally or, when a static hook has been set
 * through setAutoAnswer, hands the built dialog to that hook and uses the hook's answer. The note
 * dialog tracks its active source with an event filter on the text box and the list. It points the
 * shared on-screen keyboard at the text box until ask() returns.
 */
#include "ui/run/TF_NoteDialog.h"

#include "app/WoundCare.h"
#include "ui/shell/LanguageChange.h"

#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {
// Function-local statics hold the hooks, one shared by every dialog of each type; an empty
// function means ask() shows the dialog.
std::function<bool(TF_NoteDialog&)>& noteAnswer() {
    static std::function<bool(TF_NoteDialog&)> f;
    return f;
}
std::function<bool(TF_CheckList&)>& checkAnswer() {
    static std::function<bool(TF_CheckList&)> f;
    return f;
}

} // namespace

TF_NoteDialog::TF_NoteDialog(const std::vector<std::string>& predefined, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("F_TagForm");
    setWindowTitle("Enter Note");
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel("Enter Note", this);
    SetPointSize(title, 14, true);
    v->addWidget(title);
    auto* g = new QGroupBox("Note Text", this);
    auto* gl = new QGridLayout(g);
    gl->addWidget(new QLabel("New Note", g), 0, 0);
    eb_NewNote = new QLineEdit(g);
    eb_NewNote->setObjectName("eb_NewNote");
    eb_NewNote->setMaxLength(255);
    SetPointSize(eb_NewNote, kTouchFontPoint);
    gl->addWidget(eb_NewNote, 0, 1);
    gl->addWidget(new QLabel("Predefined", g), 1, 0);
    cb_PredefinedNote = new QListWidget(g);
    cb_PredefinedNote->setObjectName("cb_PredefinedNote");
    cb_PredefinedNote->setWordWrap(true);
    cb_PredefinedNote->setMaximumHeight(110);
    // Predefined notes keep their given order, and the first is selected so a non-empty list never
    // starts without a current item.
    for (const std::string& n : predefined)
        cb_PredefinedNote->addItem(QString::fromStdString(n));
    if (cb_PredefinedNote->count() > 0)
        cb_PredefinedNote->setCurrentRow(0);
    gl->addWidget(cb_PredefinedNote, 1, 1);
    v->addWidget(g);
    AddKeyboardFoot(this, v, [this] { accept(); });
    eb_NewNote->installEventFilter(this);
    // Mouse presses on list items arrive at the viewport, not at the list itself, so both are
    // watched for the source switch.
    cb_PredefinedNote->viewport()->installEventFilter(this);
    cb_PredefinedNote->installEventFilter(this);
    // The typed box starts as the active source.
    setPredefinedActive(false);
    TF_Keyboard::setTarget(eb_NewNote);
    setMinimumWidth(700);
    // The operator's own notes stay as they were typed.
    KeepUntranslated(cb_PredefinedNote);
    TranslateNewWindow(this);
}

bool TF_NoteDialog::eventFilter(QObject* watched, QEvent* event) {
    // A focus or press on the list or its viewport makes the list active, and one on the box makes
    // the box active; the event is passed on, never consumed.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)
        setPredefinedActive(watched != eb_NewNote);
    return QDialog::eventFilter(watched, event);
}

void TF_NoteDialog::setPredefinedActive(bool active) {
    listActive_ = active;
    const QString on = "background: white;";
    const QString off = "background: #d0d0d0;";
    // The active source is drawn white and the other grey.
    eb_NewNote->setStyleSheet(active ? off : on);
    cb_PredefinedNote->setStyleSheet(active ? on : off);
}

std::string TF_NoteDialog::note() const {
    if (listActive_) {
        const QListWidgetItem* item = cb_PredefinedNote->currentItem();
        // An empty predefined list, or one with no current row, yields an empty note rather than
        // the typed text.
        return item ? item->text().toStdString() : std::string();
    }
    return eb_NewNote->text().toStdString();
}

std::optional<std::string> TF_NoteDialog::ask() {
    bool ok;
    if (noteAnswer())
        ok = noteAnswer()(*this);
    else
        ok = exec() == QDialog::Accepted;
    // The keyboard is released on OK and Cancel alike, on both the hook and the modal path.
    TF_Keyboard::setTarget(nullptr);
    if (!ok)
        return std::nullopt;
    return note();
}

void TF_NoteDialog::setAutoAnswer(std::function<bool(TF_NoteDialog&)> answer) {
    noteAnswer() = std::move(answer);
}

TF_CheckList::TF_CheckList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("F_CheckList");
    setWindowTitle("Check List");
    DrawOwnFrame(this);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    const std::vector<std::string>& items = app::CheckListCaptions();
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString("btn_Item%1").arg(i + 1));
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(32, 26);
        auto* l = new QLabel(QString::fromStdString(items[static_cast<size_t>(i)]), this);
        l->setWordWrap(true);
        // Three columns of seven: the list and its buttons fit the 800 x 600 panel whole.
        constexpr int kRows = 7;
        // Items fill seven rows per column, and each column takes a button and its label: item 9
        // goes to row 2, grid columns 2 and 3.
        const int col = (i / kRows) * 2;
        const int row = i % kRows;
        grid->addWidget(b, row, col);
        grid->addWidget(l, row, col + 1);
        connect(b, &QPushButton::clicked, this, [this, i] { toggle(i); });
        ticks_.push_back(b);
    }
    // All items start unticked, so OK stays hidden until each one is toggled on.
    ticked_.assign(items.size(), false);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    auto* row = new QHBoxLayout;
    lbl_Remaining = new QLabel(this);
    lbl_Remaining->setObjectName("lbl_Remaining");
    KeepUntranslated(lbl_Remaining);
    btn_OK = MakeTouchButton("OK", "btn_OK", this);
    btn_OK->setStyleSheet("background: #3c3; font-weight: bold;");
    btn_Cancel = MakeTouchButton("CANCEL", "btn_Cancel", this);
    btn_Cancel->setStyleSheet("background: #d33; color: white; font-weight: bold;");
    row->addWidget(lbl_Remaining);
    row->addStretch();
    row->addWidget(btn_OK);
    row->addWidget(btn_Cancel);
    v->addLayout(row);
    KeepFootInPanel(this);
    connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateNewWindow(this);
    showState();
}

void TF_CheckList::toggle(int item) {
    // Indexes outside the list are ignored.
    if (item < 0 || item >= static_cast<int>(ticked_.size()))
        return;
    ticked_[static_cast<size_t>(item)] = !ticked_[static_cast<size_t>(item)];
    showState();
}

int TF_CheckList::remaining() const {
    int n = 0;
    for (bool t : ticked_)
        n += t ? 0 : 1;
    return n;
}

void TF_CheckList::showState() {
    for (size_t i = 0; i < ticks_.size(); ++i)
        ticks_[i]->setText(ticked_[i] ? QString::fromUtf8("✔") : QString());
    const int n = remaining();
    lbl_Remaining->setText(Translation::fromEnglish("Checklist items remaining") + ": " +
                           QString::number(n));
    // Cancel and the remaining count show while anything is unticked; OK replaces them only when
    // none are left, and shows at once if there are no items.
    lbl_Remaining->setVisible(n > 0);
    btn_Cancel->setVisible(n > 0);
    btn_OK->setVisible(n == 0);
}

bool TF_CheckList::ask() {
    if (checkAnswer())
        return checkAnswer()(*this) && remaining() == 0;
    return exec() == QDialog::Accepted && remaining() == 0;
}

void TF_CheckList::setAutoAnswer(std::function<bool(TF_CheckList&)> answer) {
    checkAnswer() = std::move(answer);
}

} // namespace quorvel::ui
