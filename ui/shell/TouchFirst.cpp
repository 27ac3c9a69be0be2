#include "ui/shell/TouchFirst.h"

#include "ui/shell/TF_FieldEntryForm.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TF_Keypad.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStyleFactory>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace quorvel::ui {

namespace {

bool& installedFlag() {
    static bool installed = false;
    return installed;
}

struct Installed {
    QPointer<QObject> filter;
    QFont font;
    QString styleName;
    QRect panel; // empty: the primary screen
};
Installed& installed() {
    static Installed i;
    return i;
}

// Sizes from the style: every control a finger hits is at least kTouchMinimum on each side,
// rows of lists and grids at least kTouchRowHeight, check marks and scroll bars large.
class TouchStyle final : public QProxyStyle {
public:
    explicit TouchStyle(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        case PM_ScrollBarExtent:
            return kTouchMinimum;
        case PM_ScrollBarSliderMin:
            return 2 * kTouchMinimum;
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 32;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 10;
        case PM_HeaderDefaultSectionSizeVertical:
            return kTouchRowHeight;
        case PM_SliderThickness:
        case PM_SliderLength:
            return kTouchMinimum;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        switch (type) {
        case CT_PushButton:
        case CT_ToolButton:
        case CT_ComboBox:
        case CT_LineEdit:
        case CT_SpinBox:
        case CT_CheckBox:
        case CT_RadioButton:
        case CT_TabBarTab:
            s = s.expandedTo(QSize(kTouchMinimum, kTouchMinimum));
            if (type == CT_TabBarTab)
                s.rwidth() += 16;
            break;
        case CT_ItemViewItem:
        case CT_HeaderSection:
            s.setHeight(std::max(s.height(), kTouchRowHeight));
            break;
        default:
            break;
        }
        return s;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // A finger cannot hover: tool tips and the like never show.
        if (hint == SH_ToolTip_WakeUpDelay)
            return 1000000;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

bool isInteractive(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           IsTextField(w) || qobject_cast<const QTabBar*>(w);
}

void raiseToMinimum(QWidget* w) {
    // Explicit small sizes (a fixed 26 px button) grow to a finger's size too.
    if (w->maximumHeight() < kTouchMinimum)
        w->setMaximumHeight(kTouchMinimum);
    if (w->maximumWidth() < kTouchMinimum)
        w->setMaximumWidth(kTouchMinimum);
    if (w->minimumHeight() > 0 && w->minimumHeight() < kTouchMinimum)
        w->setMinimumHeight(kTouchMinimum);
    if (w->minimumWidth() > 0 && w->minimumWidth() < kTouchMinimum)
        w->setMinimumWidth(kTouchMinimum);
}

// A button squeezed below its caption by an explicit minimum width gets the width of its
// caption (the layout may squeeze it to its minimum, never below).
void fitText(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (!b || b->text().isEmpty() || b->minimumWidth() == 0)
        return;
    // A push button's own hint is at least 80 px wide whatever its caption: the caption's width
    // and the button's margins are what it needs.
    const int need = qobject_cast<QPushButton*>(b)
                         ? b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + 16 +
                               (b->icon().isNull() ? 0 : b->iconSize().width() + 4)
                         : b->sizeHint().width();
    if (b->minimumWidth() < need && b->maximumWidth() >= need)
        b->setMinimumWidth(need);
}

// On a panel larger than 800 x 600 the sizes set in pixels grow with the text.
void growWithPanel(QWidget* w) {
    const double scale = PanelScale();
    if (scale < 1.01 || w->property("quorvelGrown").toBool())
        return;
    w->setProperty("quorvelGrown", true);
    auto grown = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const QSize min = w->minimumSize();
    const QSize max = w->maximumSize();
    w->setMaximumSize(max.width() < QWIDGETSIZE_MAX ? grown(max.width()) : max.width(),
                      max.height() < QWIDGETSIZE_MAX ? grown(max.height()) : max.height());
    w->setMinimumSize(grown(min.width()), grown(min.height()));
}

void fitForFinger(QWidget* w) {
    growWithPanel(w);
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
        // A touch that does not move is a click at once, not after the scroller's wait.
        QScrollerProperties p = QScroller::scroller(view->viewport())->scrollerProperties();
        p.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
        p.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0);
        p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
        QScroller::scroller(view->viewport())->setScrollerProperties(p);
        // A long item in a list wraps onto a second line: lists never scroll sideways.
        if (auto* list = qobject_cast<QListView*>(view)) {
            list->setWordWrap(true);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        if (auto* table = qobject_cast<QTableView*>(view)) {
            QHeaderView* rows = table->verticalHeader();
            rows->setMinimumSectionSize(std::max(rows->minimumSectionSize(), kTouchRowHeight));
            rows->setDefaultSectionSize(std::max(rows->defaultSectionSize(), kTouchRowHeight));
        }
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons); // the keypad sets the value
    if (isInteractive(w))
        raiseToMinimum(w);
    fitText(w);
}

bool isReadOnly(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->isReadOnly();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w))
        return s->isReadOnly();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return p->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return t->isReadOnly();
    return false;
}

// The field a press on `object` lands in (a text box's viewport or a spin box's line edit
// belong to the box).
QWidget* fieldOf(QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    for (int i = 0; w && i < 3; ++i, w = w->parentWidget())
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            return spin;
    w = qobject_cast<QWidget*>(object);
    if (w && w->parentWidget() &&
        (qobject_cast<QPlainTextEdit*>(w->parentWidget()) ||
         qobject_cast<QTextEdit*>(w->parentWidget())))
        return w->parentWidget();
    if (w && qobject_cast<QComboBox*>(w->parentWidget()))
        return nullptr; // an editable combo box keeps its list
    return IsTextField(w) ? w : nullptr;
}

class TouchFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType())
            fitForFinger(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType())
            openEntry(fieldOf(watched));
        else if (event->type() == QEvent::Show && watched->isWidgetType()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                ShowCaptionInside(dialog);
            if (auto* window = static_cast<QWidget*>(watched); window->isWindow())
                FitIntoPanel(window);
            fitText(static_cast<QWidget*>(watched)); // its caption may be in another language now
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void openEntry(QWidget* field) {
        const TouchRoute route = field ? TouchRouteOf(field) : TouchRoute::None;
        if (route != TouchRoute::EntryKeyboard && route != TouchRoute::EntryKeypad)
            return;
        // One window per touch, though the release may reach the field and its box; it opens
        // after the touch is handled, as it runs its own event loop.
        static QPointer<QWidget> pending;
        if (pending)
            return;
        pending = field;
        QTimer::singleShot(0, field, [f = QPointer<QWidget>(field)] {
            if (f && f->isVisible() && f->isEnabled())
                TF_FieldEntryForm::Edit(f);
            pending = nullptr;
        });
    }
};

bool hasVisibleKeyboard(const QWidget* window) {
    for (const QWidget* k : window->findChildren<TF_Keyboard*>())
        if (k->isVisible())
            return true;
    for (const QWidget* k : window->findChildren<TF_Keypad*>())
        if (k->isVisible())
            return true;
    return false;
}

class ColumnShares final : public QObject {
public:
    ColumnShares(QTableView* table, std::vector<int> percent)
        : QObject(table), table_(table), percent_(std::move(percent)) {}
    void apply() {
        const int width = table_->viewport()->width();
        int used = 0;
        for (size_t i = 0; i < percent_.size(); ++i) {
            const int c = static_cast<int>(i);
            // The last column takes what the rounding left over.
            const int w = i + 1 == percent_.size() ? width - used : width * percent_[i] / 100;
            table_->setColumnWidth(c, w);
            used += w;
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* table_;
    std::vector<int> percent_;
};

} // namespace

void KeepColumnShares(QTableView* table, const std::vector<int>& percent) {
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* shares = new ColumnShares(table, percent);
    table->viewport()->installEventFilter(shares);
    shares->apply();
}

QLabel* CaptionInside(const QWidget* dialog) {
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->objectName().startsWith("lbl_Title") && !l->text().trimmed().isEmpty() &&
            l->isVisibleTo(dialog))
            return l;
    return nullptr;
}

void ShowCaptionInside(QDialog* dialog) {
    if (CaptionInside(dialog) || dialog->windowTitle().isEmpty() || !dialog->layout())
        return;
    // The window's title, in the window: the caption goes on top of its layout; a layout that
    // takes no new first row moves into a holder under the caption.
    QString title = dialog->windowTitle();
    title.remove(QStringLiteral("[*]"));
    auto* caption = new QLabel(title, dialog);
    caption->setObjectName("lbl_TitleInside");
    SetPointSize(caption, 14, true);
    caption->setWordWrap(true);
    if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout());
        box && box->direction() == QBoxLayout::TopToBottom) {
        box->insertWidget(0, caption);
    } else {
        auto* holder = new QWidget(dialog);
        holder->setObjectName("w_Body");
        holder->setLayout(dialog->layout()); // takes the layout and its widgets
        auto* v = new QVBoxLayout(dialog);
        v->setContentsMargins(holder->layout()->contentsMargins());
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        v->addWidget(caption);
        v->addWidget(holder, 1);
        holder->show();
    }
    caption->show();
    // The title follows the window's title through a language change.
    QObject::connect(dialog, &QWidget::windowTitleChanged, caption,
                     [caption](const QString& t) { caption->setText(t); });
}

void FitIntoPanel(QWidget* window) {
    QLayout* layout = window->layout();
    const QRect panel = TouchPanel();
    // Wrapped lines take the height they need at the window's width.
    if (layout && layout->hasHeightForWidth() && !window->isFullScreen()) {
        const int need = layout->totalHeightForWidth(window->width());
        if (need > window->height())
            window->resize(window->width(), std::min(need, panel.height()));
    }
    if (!layout || window->property("quorvelScrolled").toBool() ||
        window->minimumSizeHint().height() <= panel.height())
        return;
    // Taller than the panel with finger-sized controls: the window's content scrolls up and
    // down by finger inside it, the window itself stays on the panel.
    window->setProperty("quorvelScrolled", true);
    // The foot is taken out first, so that its buttons stay the window's and not the area's.
    QLayoutItem* foot = nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(layout);
        window->property("quorvelKeepFoot").toBool() && box &&
        box->direction() == QBoxLayout::TopToBottom && box->count() > 1) {
        foot = box->takeAt(box->count() - 1);
        if (QLayout* sub = foot->layout())
            sub->setParent(nullptr);
    }
    auto* holder = new QWidget;
    holder->setObjectName("w_Content");
    const QMargins margins = layout->contentsMargins();
    holder->setLayout(layout); // takes the layout and its widgets
    auto* area = new QScrollArea(window);
    area->setObjectName("sa_Content");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(holder);
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(margins);
    layout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area, 1);
    if (foot) {
        if (QLayout* sub = foot->layout()) {
            outer->addLayout(sub); // a layout is its own item
        } else if (QWidget* w = foot->widget()) {
            outer->addWidget(w);
            delete foot;
        } else {
            outer->addItem(foot);
        }
    }
    holder->show();
    area->show();
    // Wider by the scroll bar where the panel has room, so the content keeps its width.
    const int bar = area->verticalScrollBar()->sizeHint().width();
    const int width = std::min(window->width() + bar, panel.width());
    const int height = std::min(window->height(), panel.height());
    window->setMinimumHeight(0);
    window->resize(width, height);
    if (window->x() + width > panel.right())
        window->move(std::max(panel.left(), panel.right() + 1 - width), window->y());
    if (window->y() + height > panel.bottom())
        window->move(window->x(), std::max(panel.top(), panel.bottom() + 1 - height));
}

void KeepFootInPanel(QWidget* window) {
    window->setProperty("quorvelKeepFoot", true);
}

QRect TouchPanel() {
    if (!installed().panel.isEmpty())
        return installed().panel;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

void SetTouchPanel(const QRect& panel) {
    installed().panel = panel;
}

bool IsTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

void InstallTouchFirst(QApplication& app) {
    if (installedFlag())
        return;
    installedFlag() = true;
    installed().font = QApplication::font();
    installed().styleName = QApplication::style()->name();
    QStyle* base = QStyleFactory::create("Fusion");
    QApplication::setStyle(new TouchStyle(base ? base : QApplication::style()));
    const double scale = PanelScale();
    if (scale > 1.0) {
        QFont f = QApplication::font();
        f.setPointSizeF(f.pointSizeF() * scale);
        QApplication::setFont(f);
    }
    installed().filter = new TouchFilter(&app);
    app.installEventFilter(installed().filter);
}

void RemoveTouchFirst() {
    if (!installedFlag())
        return;
    installedFlag() = false;
    delete installed().filter;
    QApplication::setStyle(QStyleFactory::create(installed().styleName));
    QApplication::setFont(installed().font);
}

bool TouchFirstInstalled() {
    return installedFlag();
}

TouchRoute TouchRouteOf(const QWidget* field) {
    if (!IsTextField(field) || isReadOnly(field) || !field->isEnabled())
        return TouchRoute::None;
    if (field->window() && hasVisibleKeyboard(field->window()))
        return TouchRoute::ScreenKeyboard;
    if (!installedFlag())
        return TouchRoute::None;
    return TF_FieldEntryForm::isNumeric(field) ? TouchRoute::EntryKeypad
                                               : TouchRoute::EntryKeyboard;
}

bool LanguageNeedsLatinNote(int language) {
    // Arabic (1) and Japanese (2) are written in other scripts; Spanish (3) and English in Latin.
    return language == 1 || language == 2;
}

QString LatinLettersNote() {
    return Translation::fromEnglish("Type in Latin letters (A-Z) and digits.");
}

double PanelScale() {
    const QSize s = TouchPanel().size();
    return std::max(1.0, std::min(s.width() / 800.0, s.height() / 600.0));
}

} // namespace quorvel::ui
