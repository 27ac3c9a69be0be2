/*
 * Walks every visible child widget of one window and appends one text finding per problem, each
 * prefixed with the screen name and a widget name. Anonymous helpers name a widget, tell whether
 * it sits inside a scroll area's viewport or directly inside a compound control, and audit item
 * views on their own. For each widget the checks run in a fixed order: placement, then item view
 * or tab bar (either ends that widget's checks), touch size, keyboard route, and finally whether
 * its text fits. No widget is changed, and findings follow the order that findChildren returns.
 */
#include "TouchAudit.h"

#include "ui/shell/TouchFirst.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>

#include <algorithm>

namespace quorvel::ui::test {

namespace {

// Prefers the object name, and treats names starting with "qt_" as unnamed too; an unnamed
// QPushButton reading OK whose parent is named page gives: QPushButton "OK" in page.
QString nameOf(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty() || name.startsWith("qt_")) {
        // An unnamed control is named by its class and its text.
        name = QString::fromLatin1(w->metaObject()->className());
        // A button's whole text is used, but a label's text is cut to 40 characters, so long
        // captions still give a short name.
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            name += " \"" + b->text() + "\"";
        else if (auto* l = qobject_cast<const QLabel*>(w))
            name += " \"" + l->text().left(40) + "\"";
        // The parent is added only when it has a name of its own, so it is never followed by a
        // class name.
        if (const QWidget* p = w->parentWidget(); p && !p->objectName().isEmpty())
            name += " in " + p->objectName();
    }
    return name;
}

// Inside a scroll area's viewport (a list's rows, a scrolled panel): placed by the scrolling.
bool scrolled(const QWidget* w, const QWidget* window) {
    // Starts at the parent, so a viewport is not counted as scrolled itself, and stops at the
    // window; true at the first ancestor that is the viewport of the scroll area holding it.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            area && area->viewport() == p)
            return true;
    return false;
}

// Parts of compound controls that are not hit on their own (a spin box's line edit, a tab
// bar's scroll arrows, a combo box's list).
bool partOfControl(const QWidget* w) {
    // Only the direct parent is checked, so a widget two levels inside a combo box or spin box
    // counts as a control of its own.
    const QWidget* p = w->parentWidget();
    return p && (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
                 qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p));
}

// Labels are not interactive here; they get only the text checks.
bool interactive(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || IsTextField(w);
}

// Measured in the widget's own font, line by line; an empty text gives 0.
int textWidth(const QWidget* w, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Returns with no finding when the view has no model or is hidden, and reports at most one cell
// that does not fit, since the first one returns.
void auditView(const QAbstractItemView* view, const QString& at, QStringList& out) {
    const QAbstractItemModel* model = view->model();
    if (!model || !view->isVisible())
        return;
    if (view->horizontalScrollBar() && view->horizontalScrollBar()->isVisible())
        out << at + ": scrolls sideways";
    // Only row 0 is measured, so a view whose rows differ in height is judged by its first; a
    // height of 0 is never reported.
    if (model->rowCount() > 0) {
        // A table's row includes its grid line; a list's row is its item.
        const auto* table = qobject_cast<const QTableView*>(view);
        const int height =
            table ? table->rowHeight(0) : view->visualRect(model->index(0, 0)).height();
        if (height > 0 && height < kTouchRowHeight)
            out << at + QString(": rows %1 px high").arg(height);
    }
    // The cells in view: their text fits the column.
    const int columns = model->columnCount();
    // Only the first 30 rows, and of these only the cells whose rectangle meets the viewport, i.e.
    // what a user actually sees.
    for (int r = 0; r < std::min(model->rowCount(), 30); ++r)
        for (int c = 0; c < columns; ++c) {
            const QModelIndex i = model->index(r, c);
            const QRect cell = view->visualRect(i);
            if (!cell.isValid() || !view->viewport()->rect().intersects(cell))
                continue;
            const QString text = i.data(Qt::DisplayRole).toString();
            const auto* table = qobject_cast<const QTableView*>(view);
            const auto* list = qobject_cast<const QListView*>(view);
            // Wrapped text needs a row of two lines at least (a table's rows keep their height).
            const bool wraps = ((table && table->wordWrap() &&
                                 cell.height() >= 2 * view->fontMetrics().height()) ||
                                (list && list->wordWrap())) &&
                               text.contains(' ');
            // Empty cells and wrapping text are skipped, since neither has a single line to
            // measure.
            if (text.isEmpty() || wraps)
                continue;
            QFont font = view->font();
            if (const QVariant f = i.data(Qt::FontRole); f.isValid())
                font = f.value<QFont>();
            // Text advance in the cell's own font plus 8 px, plus 24 for an icon and 40 for a
            // check mark: 100 px of checked text with no icon needs 148; a 147 px cell passes on
            // the 1 px slack, a 146 px one is reported.
            const int need = QFontMetrics(font).horizontalAdvance(text) + 8 +
                             (i.data(Qt::DecorationRole).isValid() ? 24 : 0) +
                             (i.data(Qt::CheckStateRole).isValid() ? 40 : 0);
            if (need > cell.width() + 1) {
                out << at + QString(": \"%1\" (row %2, column %3) does not fit")
                                .arg(text.left(40))
                                .arg(r)
                                .arg(c);
                return;
            }
        }
}

} // namespace

// The rectangle is built from pos() and size(), so a frame around the window is not counted.
QStringList AuditScreen(const QWidget* window, const QString& screen, const QRect& screenRect) {
    QStringList out;
    // The window itself, without a frame (the kiosk draws none).
    const QRect windowRect(window->pos(), window->size());
    if (!screenRect.contains(windowRect))
        out << screen + QString(": the window (%1, %2, %3 x %4) is outside the %5 x %6 screen")
                            .arg(windowRect.x())
                            .arg(windowRect.y())
                            .arg(windowRect.width())
                            .arg(windowRect.height())
                            .arg(screenRect.width())
                            .arg(screenRect.height());
    // Only dialogs are checked for a caption inside; other windows skip this.
    if (qobject_cast<const QDialog*>(window) && !CaptionInside(window))
        out << screen + ": no caption inside the window";

    // findChildren searches the whole tree; hidden widgets and widgets that belong to another
    // top-level window are skipped.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const QString at = screen + " / " + nameOf(w);
        const bool isScrolled = scrolled(w, window);
        // Outside the window (and with it the screen).
        // Scrolled content is placed by the scrolling, which goes up and down only: its controls
        // and texts must not be cut at the sides.
        if (isScrolled && (interactive(w) || qobject_cast<const QLabel*>(w))) {
            // Only the nearest viewport above the widget is used (the loop breaks there), and only
            // its sides are checked, because scrolling moves content up and down.
            for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
                    area && area->viewport() == p) {
                    const QRect r(w->mapTo(p, QPoint(0, 0)), w->size());
                    // r.right() is left + width − 1, so in a 100 px viewport a 101 px widget at 0
                    // passes and a 102 px one is reported.
                    if (r.left() < 0 || r.right() > p->width())
                        out << at + ": cut at the side of its scrolled area";
                    break;
                }
        } else if (!isScrolled) {
            // Scrolled widgets that are neither controls nor labels get no placement check at all.
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            // One pixel of slack on every side; zero-width widgets are never reported.
            if (!window->rect().adjusted(-1, -1, 1, 1).contains(r) && w->width() > 0)
                out << at + ": outside the screen";
        }
        // An item view is judged only by auditView; the size and text checks below are not applied
        // to it.
        if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
            auditView(view, at, out);
            continue;
        }
        // Only each tab's height is checked, not its width, and the tab bar itself gets no further
        // checks.
        if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabRect(i).height() < kTouchMinimum)
                    out << at + QString(": tab %1 is %2 px high")
                                    .arg(i)
                                    .arg(tabs->tabRect(i).height());
            continue;
        }
        // The smaller side counts, so a 200 x 30 button fails just as a 30 x 200 one does;
        // disabled widgets and parts of compound controls are left out.
        if (interactive(w) && !partOfControl(w) && w->isEnabled()) {
            if (std::min(w->width(), w->height()) < kTouchMinimum)
                out << at + QString(": %1 x %2 px").arg(w->width()).arg(w->height());
        }
        // Read-only line edits are exempt, since nothing is typed into them.
        if (IsTextField(w) && !partOfControl(w) && w->isEnabled() &&
            TouchRouteOf(w) == TouchRoute::None &&
            !(qobject_cast<const QLineEdit*>(w) && static_cast<const QLineEdit*>(w)->isReadOnly()))
            out << at + ": no way to a keyboard";
        // Texts that do not fit.
        if (auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
            // Rich text is skipped, because its tags would be measured as text.
            if (label->textFormat() == Qt::RichText || label->text().startsWith('<'))
                continue;
            const QMargins m = label->contentsMargins();
            const int room = label->width() - m.left() - m.right();
            if (label->wordWrap()) {
                // A wrapping label is measured by the height it needs at its current width, with 2
                // px of slack.
                const int need = label->heightForWidth(label->width());
                if (need > label->height() + 2)
                    out << at + QString(": \"%1\" needs %2 px of height, has %3")
                                    .arg(label->text().left(40))
                                    .arg(need)
                                    .arg(label->height());
            } else if (textWidth(label, label->text()) > room + 1) {
                out << at + QString(": \"%1\" needs %2 px, has %3")
                                .arg(label->text().left(40))
                                .arg(textWidth(label, label->text()))
                                .arg(room);
            }
        } else if (auto* button = qobject_cast<const QAbstractButton*>(w);
                   button && !button->text().isEmpty() && !partOfControl(w)) {
            // A check box or radio button needs its mark, the spacing and its caption.
            const int need =
                qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)
                    ? button->sizeHint().width()
                    : textWidth(button, QString(button->text()).remove('&')) + 8;
            // Other buttons measure their text with the '&' mnemonic markers removed, plus 8 px,
            // with no slack.
            if (need > button->width())
                out << at + QString(": \"%1\" needs %2 px, has %3")
                                .arg(button->text())
                                .arg(need)
                                .arg(button->width());
        } else if (auto* shown = qobject_cast<const QLineEdit*>(w);
                   shown && shown->isReadOnly() && !partOfControl(w)) {
            // A value shown in a box: whole, not its start.
            const int need = textWidth(shown, shown->text()) + 10;
            // The whole value plus 10 px must fit; an empty box is never reported.
            if (!shown->text().isEmpty() && need > shown->width())
                out << at + QString(": \"%1\" needs %2 px, has %3")
                                .arg(shown->text().left(40))
                                .arg(need)
                                .arg(shown->width());
        } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            // Only the current item is measured, plus 30 px; the other items in the list are not.
            const int need = textWidth(combo, combo->currentText()) + 30;
            if (!combo->currentText().isEmpty() && need > combo->width())
                out << at + QString(": \"%1\" needs %2 px, has %3")
                                .arg(combo->currentText())
                                .arg(need)
                                .arg(combo->width());
        }
    }
    return out;
}

} // namespace quorvel::ui::test
