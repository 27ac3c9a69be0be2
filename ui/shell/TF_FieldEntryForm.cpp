/*
 * Opens a modal touch dialog that copies a field's current text into its own line edit and offers
 * a numeric keypad or the on-screen keyboard, depending on the field's kind. On OK it parses the
 * text back into the field. The constructor reads the field through textOf, captionOf and
 * limitsOf, and makes its edit box the shared keyboard target. OK, ENTER and the keypad's enter
 * all go through tryAccept, which calls writeBack; a refused value keeps the dialog open with a
 * message built from the limits label. Edit wraps construction, positioning and exec, and
 * afterwards restores the keyboard target that was set before.
 */
#include "ui/shell/TF_FieldEntryForm.h"

#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TF_Keypad.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QValidator>

#include <cmath>
#include <limits>

namespace quorvel::ui {

namespace {

using Answer = bool(TF_FieldEntryForm&);

// A null validator accepts anything. The text is taken by value because validate needs a non-const
// reference it may change, and only Acceptable counts, not Intermediate.
bool acceptable(const QValidator* v, QString text) {
    int pos = 0;
    return !v || v->validate(text, pos) == QValidator::Acceptable;
}

// What a number field allows: its limits and whether it takes a fraction or a sign.
struct NumberLimits {
    // These unbounded defaults remain when a line edit's validator is of no known kind.
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    int decimals = 0;
    // Set only when real bounds were read from a spin box or an int/double validator; when false,
    // the constructor shows "Digits only" instead of a range.
    bool known = false;
};

NumberLimits limitsOf(const QWidget* field) {
    NumberLimits l;
    if (auto* s = qobject_cast<const QSpinBox*>(field))
        return {double(s->minimum()), double(s->maximum()), 0, true};
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(field))
        return {d->minimum(), d->maximum(), d->decimals(), true};
    if (auto* e = qobject_cast<const QLineEdit*>(field)) {
        if (auto* i = qobject_cast<const QIntValidator*>(e->validator()))
            return {double(i->bottom()), double(i->top()), 0, true};
        if (auto* d = qobject_cast<const QDoubleValidator*>(e->validator()))
            return {d->bottom(), d->top(), d->decimals(), true};
        // For a validator of unknown kind, probing decides the extra keys: accepting "1.5" adds a
        // point key (decimals 2), and accepting "-1" lowers low to -1 so a minus key appears.
        l.decimals = acceptable(e->validator(), "1.5") ? 2 : 0;
        if (acceptable(e->validator(), "-1"))
            l.low = -1;
    }
    return l;
}

QString number(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// Spin boxes are read through value() rather than their text, so a double box prints with its own
// decimals, e.g. 2.5 with 3 decimals gives "2.500". A QDateTimeEdit falls to text(), in its
// display format, which writeBack parses with the same format. The specific spin boxes must be
// tested before QAbstractSpinBox.
QString textOf(const QWidget* field) {
    if (auto* s = qobject_cast<const QSpinBox*>(field))
        return QString::number(s->value());
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(field))
        return number(d->value(), d->decimals());
    if (auto* t = qobject_cast<const QAbstractSpinBox*>(field))
        return t->text();
    if (auto* e = qobject_cast<const QLineEdit*>(field))
        return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(field))
        return p->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(field))
        return t->toPlainText();
    return {};
}

} // namespace

// A line edit counts as numeric only if it has a validator that does not accept "A" and it echoes
// normally, so password fields always get the full keyboard.
bool TF_FieldEntryForm::isNumeric(const QWidget* field) {
    if (qobject_cast<const QSpinBox*>(field) || qobject_cast<const QDoubleSpinBox*>(field))
        return true;
    if (auto* e = qobject_cast<const QLineEdit*>(field))
        return e->validator() && !acceptable(e->validator(), "A") &&
               e->echoMode() == QLineEdit::Normal;
    return false;
}

// Caption search order: accessible name, then the QFormLayout label, then a buddy label, then the
// nearest visible label beside or just above the field, and finally a line edit's placeholder
// text.
QString TF_FieldEntryForm::captionOf(const QWidget* field) {
    if (!field->accessibleName().isEmpty())
        return field->accessibleName();
    QWidget* parent = field->parentWidget();
    if (!parent)
        return {};
    if (auto* form = qobject_cast<QFormLayout*>(parent->layout()))
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(const_cast<QWidget*>(field))))
            return label->text();
    const QLabel* nearest = nullptr;
    // A label 400 px or more from the field is never taken.
    int nearestGap = 400;
    const QRect f = field->geometry();
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field)
            return label->text();
        if (label->text().isEmpty() || !label->isVisibleTo(parent))
            continue;
        const QRect r = label->geometry();
        // The label left of the field on its row, or just above it.
        const bool leftOf =
            r.right() <= f.left() && std::abs(r.center().y() - f.center().y()) < f.height();
        // Above means at most 30 px over the field's top edge and overlapping it horizontally.
        const bool above = r.bottom() <= f.top() && f.top() - r.bottom() < 30 &&
                           r.left() < f.right() && r.right() > f.left();
        // The 1000 is never kept, because the next line admits only labels that are left of or
        // above the field.
        const int gap = leftOf ? f.left() - r.right() : above ? f.top() - r.bottom() : 1000;
        // Strict less-than: on equal gaps, the first label found wins.
        if ((leftOf || above) && gap < nearestGap) {
            nearest = label;
            nearestGap = gap;
        }
    }
    if (nearest)
        return nearest->text();
    if (auto* e = qobject_cast<const QLineEdit*>(field))
        return e->placeholderText();
    return {};
}

TF_FieldEntryForm::TF_FieldEntryForm(QWidget* field, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), field_(field) {
    setObjectName("F_FieldEntry");
    setModal(true);
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    // Mnemonic ampersands and one trailing colon are dropped, so "&Speed:" becomes "Speed".
    QString caption = captionOf(field).remove('&').trimmed();
    if (caption.endsWith(':'))
        caption.chop(1);
    auto* title = new QLabel(caption.isEmpty() ? Translation::fromEnglish("Enter") : caption, this);
    title->setObjectName("lbl_Title");
    KeepUntranslated(title); // already in the screen's language
    SetPointSize(title, 14, true);
    v->addWidget(title);

    edit_ = new QLineEdit(textOf(field), this);
    edit_->setObjectName("edt_Entry");
    SetPointSize(edit_, 16, true);
    edit_->setMinimumHeight(48);
    // Copying the validator, max length and echo mode makes the dialog's box refuse what the field
    // would refuse, and hide a password the same way.
    if (auto* e = qobject_cast<QLineEdit*>(field)) {
        edit_->setValidator(e->validator());
        edit_->setMaxLength(e->maxLength());
        edit_->setEchoMode(e->echoMode());
    }
    v->addWidget(edit_);
    // The keyboard, the keypad and the extra keys all type into the shared target; Edit puts back
    // the previous target after the dialog closes.
    TF_Keyboard::setTarget(edit_);

    limits_ = new QLabel(this);
    limits_->setObjectName("lbl_Limits");
    KeepUntranslated(limits_);
    SetPointSize(limits_, 12, true);
    refusal_ = new QLabel(this);
    refusal_->setObjectName("lbl_Refusal");
    refusal_->setStyleSheet("color: #b00000;");
    refusal_->setWordWrap(true);
    KeepUntranslated(refusal_);
    SetPointSize(refusal_, 12, true);
    // Hidden until tryAccept refuses a value.
    refusal_->hide();

    auto* foot = new QHBoxLayout;
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    // OK goes through tryAccept rather than accept, so a refused value keeps the dialog open.
    connect(ok, &QPushButton::clicked, this, [this] { tryAccept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (isNumeric(field)) {
        const NumberLimits l = limitsOf(field);
        // Example: a QSpinBox from 0 to 99 shows "From 0 to 99"; a QDoubleSpinBox from -5 to 5
        // with 1 decimal shows "From -5.0 to 5.0".
        if (l.known)
            limits_->setText(Translation::fromEnglish("From %1 to %2")
                                 .arg(number(l.low, l.decimals), number(l.high, l.decimals)));
        else
            limits_->setText(Translation::fromEnglish("Digits only"));
        v->addWidget(limits_);
        auto* pad = new TF_Keypad(this);
        connect(pad, &TF_Keypad::enterPressed, this, [this] { tryAccept(); });
        connect(pad, &TF_Keypad::escPressed, this, &QDialog::reject);
        auto* padRow = new QHBoxLayout;
        padRow->addStretch();
        padRow->addWidget(pad);
        // A fraction and a sign where the field takes them.
        auto* extras = new QVBoxLayout;
        // Captures by reference, so it is only called inside the constructor; each key types
        // through TF_Keyboard::typeText into the shared target, which is edit_.
        auto extra = [&](const QString& c, const QString& name) {
            auto* b = MakeTouchButton(c, name, this, 72);
            KeepUntranslated(b);
            connect(b, &QPushButton::clicked, this, [c] { TF_Keyboard::typeText(c); });
            extras->addWidget(b);
        };
        // A spin box from 0 to 99 gets neither key; one from -10 to 10 with 2 decimals gets both.
        if (l.decimals > 0)
            extra(".", "key_Point");
        if (l.low < 0)
            extra("-", "key_Minus");
        extras->addStretch();
        padRow->addLayout(extras);
        padRow->addStretch();
        v->addLayout(padRow);
    } else {
        if (auto* d = qobject_cast<QDateTimeEdit*>(field)) {
            // The display format is shown uppercased as a hint, e.g. "dd.MM.yyyy" becomes
            // "DD.MM.YYYY".
            limits_->setText(d->displayFormat().toUpper());
            v->addWidget(limits_);
        }
        auto* keyboard = new TF_Keyboard(this);
        connect(keyboard, &TF_Keyboard::enterPressed, this, [this] { tryAccept(); });
        connect(keyboard, &TF_Keyboard::escPressed, this, &QDialog::reject);
        v->addWidget(keyboard);
        if (qobject_cast<QDateTimeEdit*>(field)) {
            auto* separators = new QHBoxLayout;
            for (const QString c : {"-", "/", ":", "."}) {
                auto* b = MakeTouchButton(c, "key_" + c, this, 72);
                KeepUntranslated(b);
                connect(b, &QPushButton::clicked, this, [c] { TF_Keyboard::typeText(c); });
                separators->addWidget(b);
            }
            separators->addStretch();
            v->addLayout(separators);
        }
    }
    v->addWidget(refusal_);
    foot->addStretch();
    foot->addWidget(ok);
    foot->addWidget(cancel);
    v->addLayout(foot);
    TranslateNewWindow(this);
}

// With a limits text, the refusal appends it, e.g. "The field does not take this value. From 0 to
// 99"; plain text fields get the text message without limits.
bool TF_FieldEntryForm::tryAccept() {
    if (!writeBack()) {
        refusal_->setText(limits_->text().isEmpty()
                              ? Translation::fromEnglish("The field does not take this text.")
                              : Translation::fromEnglish("The field does not take this value.") +
                                    " " + limits_->text());
        refusal_->show();
        return false;
    }
    accept();
    return true;
}

// Writes only after the field's own checks pass; on false the field is left unchanged. field_ is a
// QPointer, so a field deleted while the dialog is up yields false. The emitted editingFinished
// (and textEdited) signals reach slots that programmatic setValue/setText would not trigger.
bool TF_FieldEntryForm::writeBack() {
    QWidget* f = field_;
    if (!f)
        return false;
    const QString text = edit_->text().trimmed();
    if (auto* s = qobject_cast<QSpinBox*>(f)) {
        bool ok = false;
        // Trimmed text must parse whole; "" or "150" for a range of 0 to 100 is refused.
        const int value = text.toInt(&ok);
        if (!ok || value < s->minimum() || value > s->maximum())
            return false;
        s->setValue(value);
        emit s->editingFinished();
        return true;
    }
    if (auto* d = qobject_cast<QDoubleSpinBox*>(f)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || value < d->minimum() || value > d->maximum())
            return false;
        d->setValue(value);
        emit d->editingFinished();
        return true;
    }
    if (auto* d = qobject_cast<QDateTimeEdit*>(f)) {
        // Parsed with the same display format that textOf read it in.
        const QDateTime t = QDateTime::fromString(text, d->displayFormat());
        if (!t.isValid() || t < d->minimumDateTime() || t > d->maximumDateTime())
            return false;
        d->setDateTime(t);
        emit d->editingFinished();
        return true;
    }
    if (auto* e = qobject_cast<QLineEdit*>(f)) {
        // A password is taken untrimmed, since its spaces may belong to it.
        const QString value = e->echoMode() == QLineEdit::Normal ? text : edit_->text();
        // Intermediate input such as a half-typed number is refused, as is text longer than the
        // field's maxLength.
        if (!acceptable(e->validator(), value) || value.size() > e->maxLength())
            return false;
        e->setText(value);
        emit e->textEdited(value);
        emit e->editingFinished();
        return true;
    }
    // Multi-line edits take any text unchecked and get no editingFinished signal.
    if (auto* p = qobject_cast<QPlainTextEdit*>(f)) {
        p->setPlainText(edit_->text());
        return true;
    }
    if (auto* t = qobject_cast<QTextEdit*>(f)) {
        t->setPlainText(edit_->text());
        return true;
    }
    // Any other widget kind is refused, so tryAccept shows the refusal.
    return false;
}

// Edit looks this function up; while it is non-empty, it is called instead of exec.
void TF_FieldEntryForm::setAutoAnswer(std::function<bool(TF_FieldEntryForm&)> answer) {
    dialog_parts::seam<Answer>() = std::move(answer);
}

bool TF_FieldEntryForm::Edit(QWidget* field) {
    // Saved because the constructor replaces the shared target with its own box.
    QLineEdit* before = TF_Keyboard::target();
    TF_FieldEntryForm form(field, field->window());
    form.adjustSize();
    // Over the field's own screen, as high as it fits.
    const QRect screen = field->window()->geometry();
    form.move(screen.center().x() - form.width() / 2,
              std::max(screen.top(), screen.center().y() - form.height() / 2));
    bool written = false;
    // The answer's return value replaces the exec result.
    if (auto& answer = dialog_parts::seam<Answer>())
        written = answer(form);
    else
        written = form.exec() == QDialog::Accepted;
    // Restored after the dialog closes, so the screen underneath types into its own box again.
    TF_Keyboard::setTarget(before);
    return written;
}

} // namespace quorvel::ui
