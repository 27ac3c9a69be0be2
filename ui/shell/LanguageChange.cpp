#include "ui/shell/LanguageChange.h"

#include "ui/shell/Translation.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTabWidget>

#include <algorithm>

namespace quorvel::ui {

namespace {

constexpr const char* kUntranslated = "quorvelUntranslated";
constexpr const char* kBuiltLanguage = "quorvelBuiltLanguage";
constexpr int kEnglishRole = Qt::UserRole + 0x5100;
constexpr int kShownRole = Qt::UserRole + 0x5101;

bool untranslated(const QObject* o) {
    return o->property(kUntranslated).toBool();
}

// Remembered English original and last shown text of one text of a control.
struct Memory {
    QVariant english;
    QVariant shown;
};

// The new text for `current`, given what the control remembers. When the code has changed the
// text since the last switch, that text is the new original if it is English; otherwise (no
// English known) it is translated from the language it is shown in.
QString translated(Memory& m, const QString& current, int from, int to) {
    if (!m.english.isValid() || current != m.shown.toString()) {
        if (from == 0) {
            m.english = current;
        } else {
            m.english = QVariant();
            QString result = Translation::translate(from, to, current);
            m.shown = result;
            return result;
        }
    }
    const QString english = m.english.toString();
    QString result = Translation::translate(0, to, english);
    m.shown = result;
    return result;
}

// One text held in two dynamic properties of its object.
QString translatedProperty(QObject* o, const QByteArray& key, const QString& current, int from,
                           int to) {
    Memory m{o->property("qvEnglish" + key), o->property("qvShown" + key)};
    QString result = translated(m, current, from, to);
    o->setProperty("qvEnglish" + key, m.english);
    o->setProperty("qvShown" + key, m.shown);
    return result;
}

// Keys and buttons such as "+", "-" and "<----" show no word: no dictionary has them.
bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

template <typename Get, typename Set>
void translateText(QObject* o, const QByteArray& key, Get get, Set set, int from, int to) {
    const QString current = get();
    if (!hasLetter(current) && !o->property("qvEnglish" + key).isValid())
        return;
    // An empty caption is left alone unless it is an empty translation of a known original.
    if (current.isEmpty() && !o->property("qvEnglish" + key).isValid())
        return;
    set(translatedProperty(o, key, current, from, to));
}

bool insideLanguageMenu(const QAction* a) {
    for (QObject* p = a->parent(); p; p = p->parent()) {
        auto* menu = qobject_cast<QMenu*>(p);
        // The "Language" entry itself is an item of its parent menu and is translated.
        if (menu && untranslated(menu) && menu->menuAction() != a)
            return true;
    }
    return false;
}

void translateObject(QObject* o, int from, int to) {
    if (untranslated(o))
        return;
    if (auto* g = qobject_cast<QGroupBox*>(o)) {
        translateText(
            g, "title", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }, from,
            to);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        translateText(
            b, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }, from,
            to);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        if (l->pixmap().isNull())
            translateText(
                l, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); },
                from, to);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < tabs->count(); ++i) {
            translateText(
                tabs, "tab" + QByteArray::number(i), [tabs, i] { return tabs->tabText(i); },
                [tabs, i](const QString& t) { tabs->setTabText(i, t); }, from, to);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        for (int i = 0; i < combo->count(); ++i) {
            const QString current = combo->itemText(i);
            Memory m{combo->itemData(i, kEnglishRole), combo->itemData(i, kShownRole)};
            if (current.isEmpty() && !m.english.isValid())
                continue;
            combo->setItemText(i, translated(m, current, from, to));
            combo->setItemData(i, m.english, kEnglishRole);
            combo->setItemData(i, m.shown, kShownRole);
        }
    } else if (auto* a = qobject_cast<QAction*>(o)) {
        if (!a->isSeparator() && !insideLanguageMenu(a))
            translateText(
                a, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); },
                from, to);
    }
}

// A window translated when it was built carries the language it was built in until the next
// switch has walked it: the switch then starts from that language, whatever the others are in.
void translateTree(QWidget* window, int from, int to, QSet<QObject*>& done) {
    if (done.contains(window))
        return;
    done.insert(window);
    const QVariant built = window->property(kBuiltLanguage);
    bool walk = true;
    if (built.isValid()) {
        from = built.toInt();
        walk = from != to;
        window->setProperty(kBuiltLanguage, QVariant());
    }
    if (walk)
        translateText(
            window, "windowTitle", [window] { return window->windowTitle(); },
            [window](const QString& t) { window->setWindowTitle(t); }, from, to);
    for (QObject* o : window->findChildren<QObject*>()) {
        if (done.contains(o))
            continue;
        done.insert(o);
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && !qobject_cast<QMenu*>(w)) {
            done.remove(o);
            translateTree(w, from, to, done);
            continue;
        }
        if (walk)
            translateObject(o, from, to);
    }
}

} // namespace

void KeepUntranslated(QObject* object) {
    object->setProperty(kUntranslated, true);
}

void TranslateWindow(QWidget* window, int from, int to) {
    QSet<QObject*> done;
    translateTree(window, from, to, done);
}

void TranslateNewWindow(QWidget* window) {
    QSet<QObject*> done;
    const int current = Translation::currentLanguage();
    translateTree(window, 0, current, done);
    window->setProperty(kBuiltLanguage, current);
}

void ChangeLanguage(int from, int to) {
    Translation::runSeedHook();
    QSet<QObject*> done;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus are reached through the windows whose menu bars hold them.
        if (!qobject_cast<QMenu*>(w))
            translateTree(w, from, to, done);
    }
    Translation::setCurrentLanguage(to);
    // Windows that build a caption from English and a value redo it in the new language.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QEvent changed(QEvent::LanguageChange);
        QApplication::sendEvent(w, &changed);
    }
    Translation::runPersistHook(to);
}

LanguageMenu::LanguageMenu(QMenu* menu, int languageCount,
                           const std::function<QString(int)>& nameOf, int currentLanguage)
    : QObject(menu), menu_(menu), group_(new QActionGroup(menu)) {
    KeepUntranslated(menu);
    group_->setExclusive(true);
    for (int index = 0; index < languageCount; ++index) {
        if (index == 1)
            continue;
        QAction* a = menu->addAction(nameOf(index));
        a->setCheckable(true);
        a->setData(index);
        group_->addAction(a);
        const int position = static_cast<int>(items_.size());
        connect(a, &QAction::triggered, this, [this, position] { choose(position); });
        items_.push_back(a);
    }
    // A language the site does not list (an older file without the key gives 1 even where only
    // English exists) would blank every caption: such a site starts in English. So does index 1,
    // which never has an item and for which no translations are shipped.
    if (currentLanguage < 0 || currentLanguage >= languageCount || currentLanguage == 1)
        currentLanguage = 0;
    const int checked = currentLanguage == 0 ? 0 : currentLanguage - 1;
    if (checked >= 0 && checked < static_cast<int>(items_.size()))
        items_[checked]->setChecked(true);
    // Until the start switch every window is built and every caption set in English (a restored
    // run sets its captions and notices before it), so that the switch finds English originals.
    startLanguage_ = currentLanguage;
    Translation::setCurrentLanguage(0);
}

void LanguageMenu::applyStartLanguage() {
    if (started_)
        return;
    started_ = true;
    if (startLanguage_ != 0)
        ChangeLanguage(0, startLanguage_);
    applyRateLabels(startLanguage_);
}

void LanguageMenu::addRateLabel(QLabel* label) {
    KeepUntranslated(label);
    rateLabels_.push_back(label);
    label->setText(QString::fromUtf8("\u0394P ") +
                   Translation::fromEnglish(QStringLiteral("Rate")));
}

void LanguageMenu::applyRateLabels(int language) {
    const QString text =
        QString::fromUtf8("\u0394P ") + Translation::translate(0, language, QStringLiteral("Rate"));
    for (QLabel* l : rateLabels_)
        l->setText(text);
}

void LanguageMenu::choose(int position) {
    if (position < 0 || position >= static_cast<int>(items_.size()))
        return;
    items_[position]->setChecked(true);
    const int index = indexOfPosition(position);
    const int current = Translation::currentLanguage();
    if (index == current)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ChangeLanguage(current, index);
    applyRateLabels(index);
    QApplication::restoreOverrideCursor();
    emit languageChanged(index);
}

} // namespace quorvel::ui
