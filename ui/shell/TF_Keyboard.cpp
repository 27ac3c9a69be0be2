#include "ui/shell/TF_Keyboard.h"

#include "ui/shell/LanguageChange.h"

#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace quorvel::ui {

namespace {

QPointer<QLineEdit>& targetRef() {
    static QPointer<QLineEdit> t;
    return t;
}

QList<QPointer<TF_Keyboard>>& keyboards() {
    static QList<QPointer<TF_Keyboard>> k;
    return k;
}

// True when the target keeps `text` typed at its end: a key whose character the field would drop
// (a letter in a number field) is greyed out rather than silently doing nothing.
bool targetTakes(const QLineEdit* t, const QString& text) {
    if (!t)
        return true;
    QString next = t->text() + text;
    if (next.size() > t->maxLength())
        return false;
    int pos = static_cast<int>(next.size());
    return !t->validator() || t->validator()->validate(next, pos) != QValidator::Invalid;
}

void refreshKeyboards() {
    for (const QPointer<TF_Keyboard>& k : keyboards())
        if (k)
            k->refreshKeys();
}

// The caret goes to the end first: a key never types into the middle of the text.
QLineEdit* focusedTargetAtEnd() {
    QLineEdit* t = targetRef();
    if (!t)
        return nullptr;
    t->setFocus(Qt::OtherFocusReason);
    t->end(false);
    return t;
}

} // namespace

void TF_Keyboard::setTarget(QLineEdit* target) {
    targetRef() = target;
    refreshKeyboards();
}

void TF_Keyboard::refreshKeys() {
    const QLineEdit* t = targetRef();
    for (QPushButton* b : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        const QString name = b->objectName();
        if (name.size() == 5 && name.startsWith("key_"))
            b->setEnabled(targetTakes(t, name.mid(4)));
        else if (name == "key_Space")
            b->setEnabled(targetTakes(t, " "));
    }
}
QLineEdit* TF_Keyboard::target() {
    return targetRef();
}

void TF_Keyboard::typeText(const QString& text) {
    if (QLineEdit* t = focusedTargetAtEnd())
        t->insert(text);
    refreshKeyboards();
}

void TF_Keyboard::typeBackspace() {
    if (QLineEdit* t = focusedTargetAtEnd())
        t->backspace();
    refreshKeyboards();
}

TF_Keyboard::TF_Keyboard(QWidget* parent) : QWidget(parent) {
    setObjectName("F_Keyboard");
    keyboards().removeAll(nullptr);
    keyboards().append(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    constexpr int kKeyWidth = 64;

    auto key = [&](const QString& caption, const QString& name, int row, int col, int span) {
        auto* b = MakeTouchButton(caption, name, this, kKeyWidth);
        b->setMinimumHeight(50);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        grid->addWidget(b, row, col, 1, span);
        return b;
    };
    // Each row is laid on a grid of 22 half-key columns so the rows can be staggered.
    auto letters = [&](const QString& row, int r, int firstCol) {
        for (int i = 0; i < row.size(); ++i) {
            const QString c = row.mid(i, 1);
            auto* b = key(c, "key_" + c, r, firstCol + 2 * i, 2);
            KeepUntranslated(b); // a letter is the same in every language
            connect(b, &QPushButton::clicked, this, [c] { typeText(c); });
        }
    };
    letters("1234567890", 0, 0);
    letters("QWERTYUIOP", 1, 0);
    letters("ASDFGHJKL", 2, 1);
    letters("ZXCVBNM", 3, 2);

    auto* back = key("<----", "key_Backspace", 0, 20, 2);
    connect(back, &QPushButton::clicked, this, [] { typeBackspace(); });
    auto* enter = key("ENTER", "key_Enter", 2, 19, 3);
    connect(enter, &QPushButton::clicked, this, &TF_Keyboard::enterPressed);
    auto* esc = key("ESC", "key_Esc", 1, 20, 2);
    connect(esc, &QPushButton::clicked, this, &TF_Keyboard::escPressed);
    auto* space = key("SPACE", "key_Space", 3, 16, 6);
    connect(space, &QPushButton::clicked, this, [] { typeText(" "); });

    // Where the language is written in another script, the keyboard says what it types.
    latinNote_ = new QLabel(this);
    latinNote_->setObjectName("lbl_LatinLetters");
    latinNote_->setAlignment(Qt::AlignCenter);
    latinNote_->setWordWrap(true);
    KeepUntranslated(latinNote_);
    SetPointSize(latinNote_, 11, true);
    grid->addWidget(latinNote_, 4, 0, 1, 22);
    latinNote_->hide();
    refreshKeys();
}

void TF_Keyboard::showEvent(QShowEvent* event) {
    const bool note = LanguageNeedsLatinNote(Translation::currentLanguage());
    if (note)
        latinNote_->setText(LatinLettersNote());
    latinNote_->setVisible(note);
    // The note's line comes out of the keys' height, so a screen that fits the panel in one
    // language fits it in all (the keys stay above the finger minimum).
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setMinimumHeight(note ? 42 : 50);
    QWidget::showEvent(event);
}

KeyboardFoot AddKeyboardFoot(QDialog* dialog, QVBoxLayout* layout,
                             const std::function<void()>& accept) {
    KeyboardFoot foot;
    foot.keyboard = new TF_Keyboard(dialog);
    layout->addWidget(foot.keyboard);
    auto* row = new QHBoxLayout;
    foot.ok = MakeTouchButton("OK", "btn_OK", dialog);
    foot.cancel = MakeTouchButton("Cancel", "btn_Cancel", dialog);
    row->addStretch();
    row->addWidget(foot.ok);
    row->addWidget(foot.cancel);
    layout->addLayout(row);
    QObject::connect(foot.ok, &QPushButton::clicked, dialog, accept);
    QObject::connect(foot.keyboard, &TF_Keyboard::enterPressed, dialog, accept);
    QObject::connect(foot.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(foot.keyboard, &TF_Keyboard::escPressed, dialog, &QDialog::reject);
    return foot;
}

} // namespace quorvel::ui
