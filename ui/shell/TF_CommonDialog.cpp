/*
 * Keeps one frameless, always-on-top message dialog whose title and text are translated from
 * English each time it is prepared; each message shows either Yes and No or a single OK. The Show
 * methods prepare the dialog, then exec() blocks for an answer or showWithoutBlocking() only shows
 * it. Before either one shows anything, two program-wide test seams are checked: first a one-shot
 * next answer, then a standing handler that gets the translated title and text. The static Error,
 * Confirm and Info helpers run these steps on the one shared instance.
 */
#include "ui/shell/TF_CommonDialog.h"

#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

std::optional<int>& nextAnswer() {
    // Shared by every dialog, the instance and those made elsewhere alike; it holds one value, so
    // a second setNextAnswer before a dialog shows replaces the first.
    static std::optional<int> a;
    return a;
}

std::function<int(const QString&, const QString&)>& unansweredHandler() {
    static std::function<int(const QString&, const QString&)> h;
    return h;
}

} // namespace

TF_CommonDialog::TF_CommonDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("F_CommonDialog");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    setMinimumWidth(520);
    setStyleSheet("QDialog#F_CommonDialog { border: 3px solid #30507a; background: #f4f6fa; }");

    // No title bar on a borderless window: the title stands inside it.
    lbl_Title = new QLabel(this);
    lbl_Title->setObjectName("lbl_Title");
    SetPointSize(lbl_Title, 15, true);
    img_Picture = new QLabel(this);
    img_Picture->setObjectName("img_Picture");
    img_Picture->setFixedSize(64, 64);
    lbl_Message = new QLabel(this);
    lbl_Message->setObjectName("lbl_Message");
    lbl_Message->setWordWrap(true);
    lbl_Message->setMinimumWidth(360);
    SetPointSize(lbl_Message, kTouchFontPoint);
    // Translated when a message is prepared, not by a language switch.
    KeepUntranslated(lbl_Title);
    KeepUntranslated(lbl_Message);

    btn_OK = MakeTouchButton("OK", "btn_OK", this);
    btn_Yes = MakeTouchButton("Yes", "btn_Yes", this);
    btn_No = MakeTouchButton("No", "btn_No", this);
    btn_Cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    btn_Cancel->hide();
    // Each button closes the dialog with its own code, which exec() then returns: OK 1, Yes 6, No
    // 7, Cancel 2.
    connect(btn_OK, &QPushButton::clicked, this, [this] { done(kOk); });
    connect(btn_Yes, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(btn_No, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(btn_Cancel, &QPushButton::clicked, this, [this] { done(kCancel); });

    auto* body = new QHBoxLayout;
    body->addWidget(img_Picture, 0, Qt::AlignTop);
    body->addSpacing(12);
    body->addWidget(lbl_Message, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {btn_Yes, btn_No, btn_OK, btn_Cancel})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(lbl_Title);
    layout->addSpacing(8);
    layout->addLayout(body, 1);
    layout->addSpacing(12);
    layout->addLayout(buttons);
}

TF_CommonDialog& TF_CommonDialog::instance() {
    // Built on first use, with no parent, and never deleted, so the application object must exist
    // by the first call.
    static TF_CommonDialog* dialog = new TF_CommonDialog;
    return *dialog;
}

void TF_CommonDialog::prepare(const QString& title, const QString& text, Picture picture,
                              bool yesNo) {
    // The one dialog lives for the whole program: its buttons follow the language in force.
    TranslateNewWindow(this);
    const QString t = Translation::fromEnglish(title);
    setWindowTitle(t);
    lbl_Title->setText(t);
    lbl_Message->setText(Translation::fromEnglish(text));
    QStyle::StandardPixmap icon = picture == Picture::Error      ? QStyle::SP_MessageBoxCritical
                                  : picture == Picture::Question ? QStyle::SP_MessageBoxQuestion
                                                                 : QStyle::SP_MessageBoxInformation;
    img_Picture->setPixmap(style()->standardIcon(icon).pixmap(64, 64));
    // A yes/no message hides OK and shows Yes and No; any other message shows OK alone. Cancel
    // stays hidden in both cases.
    btn_OK->setVisible(!yesNo);
    btn_Yes->setVisible(yesNo);
    btn_No->setVisible(yesNo);
    btn_Cancel->setVisible(false);
    adjustSize();
}

void TF_CommonDialog::ShowError(const QString& title, const QString& text) {
    prepare(title, text, Picture::Error, false);
}

void TF_CommonDialog::ShowConfirm(const QString& title, const QString& text) {
    prepare(title, text, Picture::Question, true);
}

void TF_CommonDialog::ShowConfirmWithDetail(const QString& title, const QString& text,
                                            const QString& detail) {
    prepare(title, text, Picture::Question, true);
    // The detail is joined straight onto the translated text, with no separator added.
    lbl_Message->setText(lbl_Message->text() + detail);
}

void TF_CommonDialog::ShowErrorDetail(const QString& title, const QString& detail) {
    prepare(title, QString(), Picture::Error, false);
    // Overwrites the empty text with the raw detail, so the detail is never translated.
    lbl_Message->setText(detail);
}

void TF_CommonDialog::ShowInfo(const QString& title, const QString& text) {
    prepare(title, text, Picture::Information, false);
}

int TF_CommonDialog::Error(const QString& title, const QString& text) {
    instance().ShowError(title, text);
    return instance().exec();
}

bool TF_CommonDialog::Confirm(const QString& title, const QString& text) {
    instance().ShowConfirm(title, text);
    // True only for kYes; No, or a rejection such as the Escape key, gives false.
    return instance().exec() == kYes;
}

int TF_CommonDialog::Info(const QString& title, const QString& text) {
    instance().ShowInfo(title, text);
    return instance().exec();
}

std::optional<int> TF_CommonDialog::seamAnswer() {
    // A set answer is used once and then cleared; a handler, once set, stays in place and answers
    // every later message.
    if (auto answer = nextAnswer()) {
        nextAnswer().reset();
        return answer;
    }
    if (unansweredHandler())
        return unansweredHandler()(shownTitle(), shownText());
    return std::nullopt;
}

void TF_CommonDialog::centre() {
    ensurePolished(); // grown with a larger panel before it is placed
    // Uses the larger of the current and minimum size in each direction: a 400 by 200 dialog with
    // the 520 minimum width is placed as 520 by 200.
    const QSize size = this->size().expandedTo(minimumSize());
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QRect(QPoint(0, 0), size).center());
}

int TF_CommonDialog::exec() {
    if (auto answer = seamAnswer()) {
        // Sets result() as a real click would, so a caller that reads it afterwards sees the
        // seam's answer; nothing is shown.
        setResult(*answer);
        return *answer;
    }
    centre();
    return QDialog::exec();
}

void TF_CommonDialog::showWithoutBlocking() {
    if (auto answer = seamAnswer()) {
        // Records the answer and closes the dialog without it ever appearing.
        done(*answer);
        return;
    }
    // The dialog was built modal; from here on this dialog no longer blocks other windows.
    setModal(false);
    centre();
    show();
    raise();
}

void TF_CommonDialog::setNextAnswer(int answer) {
    nextAnswer() = answer;
}

void TF_CommonDialog::setUnansweredHandler(
    std::function<int(const QString&, const QString&)> handler) {
    unansweredHandler() = std::move(handler);
}

QString TF_CommonDialog::shownTitle() const {
    return lbl_Title->text();
}
QString TF_CommonDialog::shownText() const {
    return lbl_Message->text();
}

} // namespace quorvel::ui
