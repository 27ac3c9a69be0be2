/*
 * The profile editor window: a frameless top-level form that shows a ProfileEditor model as a
 * painted chart, a segment grid and a panel of step fields, and turns buttons, menus, shortcuts
 * and pointer input into calls on that model. Almost every handler changes the model and then
 * calls refresh(), which copies the model's fields, enabled states, scroll position and grid rows
 * back into the widgets. The chart view paints straight from the model's chart snapshot and
 * converts pixels to seconds and pressure for hit tests and drags. File actions protect unsaved
 * changes through askSaveChanges, save through a TF_SaveProfileForm that is kept for the window's
 * lifetime, open and move profiles through TF_OpenProfileForm, and the close path asks the
 * operator only when the close comes from the window system.
 */
#include "ui/profiles/TF_ProfileEditor.h"

#include "common/Clock.h"
#include "common/Units.h"
#include "profiles/ProfileStore.h"
#include "records/ProfilePrintout.h"
#include "store/SqlDatabase.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/profiles/TF_SaveProfileForm.h"
#include "ui/records/QtDocuments.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_FolderPicker.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel::ui {

using profiles::ChartPoint;
using profiles::ProfileEditor;

namespace {

// Every caption and title goes through here, so the dictionary is looked up by the English wording
// written in this file.
QString en(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

// A function-local static shared by every editor window: empty until setFileChooser stores a
// function, in which case Export calls it instead of the folder picker.
std::function<QString(const QString&)>& fileChooser() {
    static std::function<QString(const QString&)> f;
    return f;
}

// Formats the time-axis labels with the profile module's own clock formatting, so the chart reads
// like the rest of the profile code.
QString clockText(std::int64_t seconds) {
    return QString::fromStdString(profiles::SecondsToClock(seconds));
}

} // namespace

// ---------------------------------------------------------------- chart

// The editor's chart, painted directly: it has to follow the pointer while a segment is dragged,
// so it works from the model's series and hit tests rather than through a chart library's items.
class EditorChartView : public QWidget {
public:
    // Mouse tracking is on so mouseMoveEvent also arrives with no button held, which the cursor
    // feedback over handles and segments needs.
    EditorChartView(ProfileEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
        setObjectName("Chart1");
        setMouseTracking(true);
        setMinimumHeight(200);
    }

    // The form sets this to its refresh(); each call site checks it first, so the view also works
    // with no callback set.
    std::function<void()> changed;    // after a click or a drag step
    std::function<void(QPoint)> menu; // right button
    // When true, paintEvent writes each marked point's pressure beside its square; the "Values On
    // Graph" button sets it and repaints.
    bool showValues = false;

    // The plot area leaves 44 px on the left for pressure labels, 8 px on top, 10 px on the right
    // and 34 px below for the time labels and the axis title; an 800 x 300 widget gives a plot
    // from (44, 8) to (790, 266).
    QRectF plot() const { return QRectF(rect()).adjusted(44, 8, -10, -34); }

    // Pixel <-> (seconds, pressure) of the window shown.
    double secondsAt(double x) const {
        // Linear map from the plot's left edge (windowStartSeconds) to its right edge (start plus
        // windowSeconds): a 746 px plot starting at x = 44 showing 0 to 3600 s puts x = 417 at 373
        // * 3600 / 746 = 1800 s.
        const QRectF p = plot();
        return static_cast<double>(editor_.windowStartSeconds()) +
               (x - p.left()) * static_cast<double>(editor_.windowSeconds()) / p.width();
    }
    // The bottom edge is the unit's chartMin and the top edge its chartMax; the distance is
    // measured up from the bottom because pixel y grows downward.
    double pressureAt(double y) const {
        const QRectF p = plot();
        const auto& u = pressureUnit(editor_.scale().unit);
        return u.chartMin + (p.bottom() - y) * (u.chartMax - u.chartMin) / p.height();
    }
    // The inverse of secondsAt and pressureAt; points outside the window land outside the plot and
    // are cut off by the clip set in paintEvent.
    QPointF toPixel(double seconds, double pressure) const {
        const QRectF p = plot();
        const auto& u = pressureUnit(editor_.scale().unit);
        return {p.left() + (seconds - static_cast<double>(editor_.windowStartSeconds())) *
                               p.width() / static_cast<double>(editor_.windowSeconds()),
                p.bottom() - (pressure - u.chartMin) * p.height() / (u.chartMax - u.chartMin)};
    }
    // Rounds to whole pixels; the form's chartPixel hands this out to callers that need the screen
    // position of a profile point.
    QPoint pixelOf(double seconds, double pressure) const {
        return toPixel(seconds, pressure).toPoint();
    }
    // Seconds per pixel and pressure per pixel for the current window and unit, passed to the
    // model's HandleAt and SegmentAt with each hit test; 3600 s over 746 px is about 4.83 s per
    // pixel.
    profiles::ChartScale chartScale() const {
        const QRectF p = plot();
        const auto& u = pressureUnit(editor_.scale().unit);
        return {static_cast<double>(editor_.windowSeconds()) / p.width(),
                (u.chartMax - u.chartMin) / p.height()};
    }

protected:
    // Each paint takes a fresh EditorChart from the model, draws the grid, labels and frame
    // unclipped, then clips to the plot for the filled areas, the line, the selected segment and
    // the marks.
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.fillRect(rect(), Qt::white);
        const QRectF p = plot();
        const auto& unit = pressureUnit(editor_.scale().unit);
        const profiles::EditorChart c = editor_.Chart();

        // Axes and grid.
        g.setPen(QColor(220, 220, 220));
        QFont small = font();
        small.setPointSize(8);
        g.setFont(small);
        // One grid line per chartIncrement from chartMin to chartMax; the 1e-9 slack keeps the top
        // line when repeated addition lands just above chartMax. Labels get 2 decimals for units
        // with more than one, otherwise 0 for whole values and 1 for the rest.
        for (double v = unit.chartMin; v <= unit.chartMax + 1e-9; v += unit.chartIncrement) {
            const double y = toPixel(0, v).y();
            g.setPen(QColor(220, 220, 220));
            g.drawLine(QPointF(p.left(), y), QPointF(p.right(), y));
            g.setPen(Qt::black);
            g.drawText(
                QRectF(0, y - 8, p.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(v, 'f', unit.decimals > 1 ? 2 : (v == std::floor(v) ? 0 : 1)));
        }
        // Six vertical lines cut the window into five equal parts with integer arithmetic: a
        // window of 3600 s from 0 gives ticks at 0, 720, 1440, 2160, 2880 and 3600.
        const std::int64_t ticks = 5;
        for (std::int64_t k = 0; k <= ticks; ++k) {
            const std::int64_t t = c.windowStartSeconds + c.windowSeconds * k / ticks;
            const double x = toPixel(static_cast<double>(t), 0).x();
            g.setPen(QColor(220, 220, 220));
            g.drawLine(QPointF(x, p.top()), QPointF(x, p.bottom()));
            g.setPen(Qt::black);
            // The outer labels stay inside the widget.
            const QRectF box = k == 0       ? QRectF(x - 24, p.bottom() + 2, 80, 14)
                               : k == ticks ? QRectF(x - 70, p.bottom() + 2, 80, 14)
                                            : QRectF(x - 40, p.bottom() + 2, 80, 14);
            g.drawText(box, Qt::AlignCenter, clockText(t));
        }
        g.drawText(QRectF(p.left(), p.bottom() + 16, p.width(), 16), Qt::AlignCenter,
                   " T I M E (HR:MIN:SEC)");
        g.setPen(Qt::black);
        g.drawRect(p);

        // The save/restore pair limits the clip and antialiasing to the series drawing, so nothing
        // drawn inside it spills over the axes and labels.
        g.save();
        g.setClipRect(p);
        g.setRenderHint(QPainter::Antialiasing);
        // The filled areas reach down to the y of the scale's bottom pressure, not to the plot's
        // bottom edge.
        const double floorY = toPixel(0, editor_.scale().bottom).y();
        const std::int64_t w0 = c.windowStartSeconds, w1 = w0 + c.windowSeconds;
        // A series is drawn only when it has points and its span overlaps the window [w0, w1]; the
        // empty check also guards the front() and back() calls below.
        auto visible = [&](const std::vector<ChartPoint>& pts) {
            return !pts.empty() && pts.back().seconds >= w0 && pts.front().seconds <= w1;
        };
        // Each area becomes a closed polygon: down to the floor under its first point, along its
        // points, then down under its last point; oxygen areas are green and the others blue, both
        // translucent so the grid and line stay visible.
        for (const profiles::ChartArea& a : c.profile.areas) {
            if (!visible(a.points))
                continue;
            QPolygonF poly;
            poly << QPointF(toPixel(static_cast<double>(a.points.front().seconds), 0).x(), floorY);
            for (const ChartPoint& pt : a.points)
                poly << toPixel(static_cast<double>(pt.seconds), pt.pressure);
            poly << QPointF(toPixel(static_cast<double>(a.points.back().seconds), 0).x(), floorY);
            g.setPen(Qt::NoPen);
            g.setBrush(a.oxygen ? QColor(0, 255, 0, 150) : QColor(0, 0, 255, 110));
            g.drawPolygon(poly);
        }
        auto polyline = [&](const std::vector<ChartPoint>& pts) {
            QPolygonF line;
            for (const ChartPoint& pt : pts)
                line << toPixel(static_cast<double>(pt.seconds), pt.pressure);
            g.drawPolyline(line);
        };
        // The profile line is dotted when the chart snapshot asks for it; the selected segment is
        // then drawn over it as a thick red stroke with round ends.
        QPen line(QColor(0, 0, 160), 2, c.dotted ? Qt::DotLine : Qt::SolidLine);
        g.setPen(line);
        g.setBrush(Qt::NoBrush);
        polyline(c.profile.line);
        if (!c.selected.empty()) {
            g.setPen(QPen(Qt::red, 7, Qt::SolidLine, Qt::RoundCap));
            polyline(c.selected);
        }
        g.setPen(Qt::black);
        g.setBrush(Qt::white);
        // Only odd-indexed marks get a square: with marks m0 to m5, squares go on m1, m3 and m5;
        // marks outside the window are skipped.
        for (std::size_t k = 1; k < c.profile.marks.size(); k += 2) {
            const ChartPoint& m = c.profile.marks[k];
            if (m.seconds < w0 || m.seconds > w1)
                continue;
            const QPointF at = toPixel(static_cast<double>(m.seconds), m.pressure);
            g.drawRect(QRectF(at.x() - 3, at.y() - 3, 6, 6));
            if (showValues)
                g.drawText(at + QPointF(5, -5), QString::fromStdString(FormatPressure(
                                                    editor_.scale().unit, m.pressure)));
        }
        g.restore();
    }

    // While dragging, a pointer left of the plot scrolls one step back (never below 0), and one at
    // the right edge zooms out when possible and moves the cursor back to the plot's centre so the
    // next move is no longer at the edge. The drag target's x is clamped to the plot, so the
    // dragged point stays inside the shown window; y is not clamped.
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF pos = e->position();
        if (editor_.dragging()) {
            const QRectF p = plot();
            if (pos.x() < p.left()) {
                if (editor_.state().ScrollPosition > 0)
                    editor_.SetScrollPosition(editor_.state().ScrollPosition - 1);
            } else if (pos.x() >= p.right() - 2 && editor_.canZoomOut()) {
                editor_.ZoomOut();
                QCursor::setPos(mapToGlobal(
                    QPoint(static_cast<int>(p.center().x()), static_cast<int>(pos.y()))));
            }
            editor_.DragTo(secondsAt(std::clamp(pos.x(), p.left(), p.right())),
                           pressureAt(pos.y()));
            if (changed)
                changed();
            return;
        }
        // With no drag, the pointer only changes the cursor: a handle takes priority over a
        // segment, and results of 1 or more count as hits.
        const double t = secondsAt(pos.x()), pr = pressureAt(pos.y());
        if (editor_.HandleAt(t, pr, chartScale()) >= 1)
            setCursor(Qt::SizeAllCursor);
        else if (editor_.SegmentAt(t, pr, chartScale()) >= 1)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }

    // Only the left button selects; the right button reaches contextMenuEvent instead. The handle
    // test runs before Select, and Select gets whatever SegmentAt returns, including values below
    // 1 when nothing is hit; a drag starts only over a handle.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const double t = secondsAt(e->position().x()), pr = pressureAt(e->position().y());
        const bool handle = editor_.HandleAt(t, pr, chartScale()) >= 1;
        editor_.Select(editor_.SegmentAt(t, pr, chartScale()));
        if (handle)
            editor_.BeginDrag();
        if (changed)
            changed();
    }

    // A drag ends only on a left-button release; changed runs afterwards so the screen shows the
    // finished drag.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && editor_.dragging()) {
            editor_.EndDrag();
            if (changed)
                changed();
        }
    }

    // Forwards the global position to the form's callback, which pops up the chart menu there.
    void contextMenuEvent(QContextMenuEvent* e) override {
        if (menu)
            menu(e->globalPos());
    }

private:
    // The form's model; every query, hit test and change this view makes goes through it.
    ProfileEditor& editor_;
};

// ---------------------------------------------------------------- grid

class EditorGridModel : public QAbstractTableModel {
public:
    // A read-only, flat table model whose rows are replaced all at once from the editor's
    // GridRows.
    explicit EditorGridModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The reset makes attached views drop their selection and re-read everything; refresh selects
    // the current row again right after calling this.
    void setRows(std::vector<profiles::EditorGridRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Only the invisible root has children, so views treat this as a plain list of rows.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 7;
    }
    // Every cell is centred. A total row shows only "Total" in column 3 and its minutes in column
    // 4; other rows fill columns 0 to 5 in order and the default case gives column 6 the print
    // interval.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return {};
        const profiles::EditorGridRow& r = rows_[static_cast<std::size_t>(index.row())];
        if (r.total) {
            if (index.column() == 3)
                return en("Total");
            if (index.column() == 4)
                return QString::number(r.minutes);
            return {};
        }
        switch (index.column()) {
        case 0:
            return r.number;
        case 1:
            return QString::fromStdString(r.startPressure);
        case 2:
            return QString::fromStdString(r.endPressure);
        case 3:
            return r.curve ? en("True") : en("False");
        case 4:
            return QString::number(r.minutes);
        case 5:
            return r.flowRate;
        default:
            return r.printInterval;
        }
    }
    // Only horizontal display headers are given; "#" is used as it is and the other six captions
    // are translated.
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* names[7] = {"#",    "Start P", "End P",    "Curve",
                                       "Time", "Flow",    "Print Int"};
        return section == 0 ? QString("#") : en(names[section]);
    }

private:
    std::vector<profiles::EditorGridRow> rows_;
};

// ---------------------------------------------------------------- the window

TF_ProfileEditorForm::TF_ProfileEditorForm(Context context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ctx_(std::move(context)),
      editor_(ctx_.scale, ctx_.ventLow) {
    // The object names set here and below are the names the action and widget lookups in this file
    // rely on.
    setObjectName("F_ProfileEditorForm");
    setWindowTitle(en("Profile Editor"));
    setMinimumSize(800, 600); // and larger on a larger panel
    DrawOwnFrame(this);
    // One save dialog for the window's lifetime, so the name and description it holds carry over
    // from one save to the next until setBoxes replaces them.
    saveForm_ = std::make_unique<TF_SaveProfileForm>(ctx_.db(), this);

    // While a step button is held, each timeout runs the stored step and sets the next interval
    // from RepeatIntervalMs of the growing count; the null check covers a timeout queued just
    // before stopRepeat cleared the step.
    tmr_buttonController = new QTimer(this);
    tmr_buttonController->setObjectName("tmr_buttonController");
    connect(tmr_buttonController, &QTimer::timeout, this, [this] {
        if (!repeatStep_)
            return;
        repeatStep_();
        ++repeatCount_;
        tmr_buttonController->setInterval(profiles::RepeatIntervalMs(repeatCount_));
    });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 2, 4, 4);
    root->setSpacing(3);
    // buildActions must run before buildMenus and the button rows, because both find the actions
    // by object name and would get a null pointer for an action not yet made.
    buildActions();
    buildMenus();

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    // Each top button mirrors an action: a click triggers it, and the action's changed signal
    // copies its enabled state onto the button, so refresh only has to enable or disable the
    // actions.
    for (const char* name : {"Act_FileNew", "Act_FileOpen", "Act_FileSave", "Act_Export",
                             "Act_EditRedo", "Act_EditUndo", "Act_FileExit"}) {
        QAction* a = action(name);
        auto* b = MakeTouchButton(a->text(), QString("btn_") + name, this, 100);
        b->setFixedHeight(44);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        top->addWidget(b);
    }
    root->addLayout(top);
    lbl_Caption = new QLabel(this);
    lbl_Caption->setObjectName("lbl_Caption");
    SetPointSize(lbl_Caption, 11, true);
    // The caption is left out of translation because updateCaption builds it from translated parts
    // plus the profile's name.
    KeepUntranslated(lbl_Caption);
    root->addWidget(lbl_Caption);

    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    chart_ = new EditorChartView(editor_, this);
    // Every click or drag step on the chart refreshes the whole form; a right click on the chart
    // opens the chart menu.
    chart_->changed = [this] { refresh(); };
    chart_->menu = [this](QPoint at) { chartMenu_->popup(at); };
    left->addWidget(chart_, 5);
    GraphScrollBar = new QScrollBar(Qt::Horizontal, this);
    GraphScrollBar->setObjectName("GraphScrollBar");
    // The bar spans the model's fixed scroll range one step at a time; a value equal to the
    // model's position is skipped, which ignores the echo when refresh sets the bar.
    GraphScrollBar->setRange(0, profiles::kScrollRange);
    GraphScrollBar->setPageStep(1);
    connect(GraphScrollBar, &QScrollBar::valueChanged, this, [this](int v) {
        if (v == editor_.state().ScrollPosition)
            return;
        editor_.SetScrollPosition(v);
        chart_->update();
    });
    left->addWidget(GraphScrollBar);
    auto* segRow = new QHBoxLayout;
    segRow->setSpacing(3);
    // Short captions for the touch buttons; the menus and tooltips keep the actions' longer
    // captions.
    const std::pair<const char*, const char*> segButtons[] = {
        {"Act_ZoomIN", "Zoom In"},        {"Act_ZoomOut", "Zoom Out"},
        {"Act_Add_Segment", "Add"},       {"Act_Delete_Segment", "Delete"},
        {"Act_AddSegmentAfter", "After"}, {"Act_AddSegmentBefore", "Before"}};
    for (const auto& [name, caption] : segButtons) {
        QAction* a = action(name);
        auto* b = MakeTouchButton(en(caption), QString("btn_") + name, this, 70);
        b->setFixedHeight(44);
        SetPointSize(b, 11, true);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        segRow->addWidget(b);
    }
    left->addLayout(segRow);
    ProfileGrid = new QTableView(this);
    ProfileGrid->setObjectName("ProfileGrid");
    gridModel_ = new EditorGridModel(this);
    ProfileGrid->setModel(gridModel_);
    ProfileGrid->verticalHeader()->hide();
    ProfileGrid->verticalHeader()->setDefaultSectionSize(22);
    ProfileGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ProfileGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ProfileGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ProfileGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ProfileGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ProfileGrid, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { gridMenu_->popup(ProfileGrid->viewport()->mapToGlobal(at)); });
    connect(ProfileGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                if (!now.isValid())
                    return;
                // Grid row r is segment r + 1; rows past SegmentCount, such as the total row,
                // select -1. With 3 segments, row index 3 gives 4 > 3 and so -1. A segment already
                // selected is skipped, so the row set by refresh does not start another refresh.
                const int segment =
                    now.row() + 1 > editor_.list().SegmentCount ? -1 : now.row() + 1;
                if (segment == editor_.selected())
                    return;
                editor_.Select(segment);
                refresh();
            });
    left->addWidget(ProfileGrid, 4);
    body->addLayout(left, 1);
    body->addWidget(buildRightPanel());
    root->addLayout(body, 1);

    connect(this, &QWidget::customContextMenuRequested, this, [] {});
    // Fills every field and the grid before the window is first shown.
    refresh();
}

TF_ProfileEditorForm::~TF_ProfileEditorForm() = default;

QWidget* TF_ProfileEditorForm::chart() const {
    return chart_;
}

QPoint TF_ProfileEditorForm::chartPixel(double seconds, double pressure) const {
    return chart_->pixelOf(seconds, pressure);
}

// Looks up an action among the form's children by object name; a name that was never made gives
// null.
QAction* TF_ProfileEditorForm::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void TF_ProfileEditorForm::buildActions() {
    // Every action gets a translated caption, a tooltip only when the hint is non-empty, a
    // shortcut only when one is given, and a window shortcut context; adding it to the form keeps
    // its shortcut working even when it sits in no visible menu.
    auto make = [this](const char* name, const char* caption, const char* hint,
                       const QKeySequence& key, std::function<void()> run) {
        auto* a = new QAction(en(caption), this);
        a->setObjectName(name);
        if (hint[0])
            a->setToolTip(en(hint));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, std::move(run));
        addAction(a);
        return a;
    };
    make("Act_FileNew", "New", "Create A New Profile", QKeySequence("Ctrl+N"),
         [this] { FileNew(); });
    make("Act_FileOpen", "Open", "Open Profile", QKeySequence("Ctrl+O"), [this] { FileOpen(); });
    make("Act_FileSave", "Save", "Save Profile", QKeySequence("Ctrl+S"), [this] { FileSave(); });
    // Printing uses the current name and lists, rendered in the scale's unit; the wait cursor
    // covers only the rendering, and a failure shows the engine's message.
    make("Act_FilePrint", "Print", "Print Profile", QKeySequence("Ctrl+P"), [this] {
        // The paper copy of the prescription goes to the default printer.
        records::ProfilePrintout printout{editor_.name(), editor_.lists(), ctx_.scale.unit};
        records::DocumentTarget target;
        target.kind = records::DocumentTarget::Kind::Printer;
        target.title = editor_.name();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QtDocumentEngine engine;
        const auto out = engine.render(
            target, [&](records::Canvas& c) { records::DrawProfilePrintout(c, printout); });
        QApplication::restoreOverrideCursor();
        if (!out.ok)
            TF_CommonDialog::Error("Print", QString::fromStdString(out.message));
    });
    // The "Move" action has no tooltip or shortcut; it opens the database-to-database move in
    // Export.
    make("Act_Export", "Move", "", {}, [this] { Export(); });
    make("Act_FileExit", "Exit", "Exit Program", {}, [this] { FileExit(); });
    make("Act_EditUndo", "Undo", "Revert Last Action", QKeySequence("Ctrl+Z"), [this] {
        editor_.Undo();
        refresh();
    });
    make("Act_EditRedo", "Redo", "Apply Last Reverted Action", QKeySequence("Ctrl+X"), [this] {
        editor_.Redo();
        refresh();
    });
    make("Act_ZoomIN", "Zoom In", "Zoom in Profile 200 %", QKeySequence("Ctrl+9"), [this] {
        editor_.ZoomIn();
        refresh();
    });
    make("Act_ZoomOut", "Zoom Out", "Zoom Out Profile 50 %", QKeySequence("Ctrl+0"), [this] {
        editor_.ZoomOut();
        refresh();
    });
    // Add and both inserts return an optional problem, shown as information; the form refreshes
    // either way.
    make("Act_Add_Segment", "Add Segment", "Add A Segment To Profile", QKeySequence("Ctrl+A"),
         [this] {
             showProblem(editor_.AddSegment());
             refresh();
         });
    make("Act_Delete_Segment", "Delete Segment", "Delete Selected Segment",
         QKeySequence("Ctrl+Del"), [this] {
             editor_.DeleteSegment();
             refresh();
         });
    make("Act_AddSegmentAfter", "Add Segment After", "Add A Segment After Selected Segment", {},
         [this] {
             showProblem(editor_.InsertAfter());
             refresh();
         });
    make("Act_AddSegmentBefore", "Add Segment Before", "Add A Segment Before Selected Segment", {},
         [this] {
             showProblem(editor_.InsertBefore());
             refresh();
         });
    make("Act_Check_Profile", "Apply Maximum ROC value to the Profile",
         "Apply Maximum ROC value to the Profile", {}, [this] {
             editor_.ApplyRateRule();
             refresh();
         });
    make("Act_SelectMain", "Select Main Profile", "", QKeySequence("Ctrl+M"), [this] {
        editor_.SelectList(profiles::ProfileListKind::Main);
        refresh();
    });
    make("Act_SelectRD", "Select RD Profile", "", QKeySequence("Ctrl+R"), [this] {
        editor_.SelectList(profiles::ProfileListKind::RD);
        refresh();
    });
    // The two looks of the menu and tool bars are one look on this console; the choice is kept
    // so that the menu reads as operators know it.
    auto* styles = new QActionGroup(this);
    // The two style actions are checkable members of an exclusive group and do nothing when
    // triggered; "XP Style" starts checked.
    for (const char* name : {"Act_XP_Style", "Act_Standard_Style"}) {
        QAction* a = make(name, name == std::string("Act_XP_Style") ? "XP Style" : "Standard Style",
                          "", {}, [] {});
        a->setCheckable(true);
        styles->addAction(a);
    }
    action("Act_XP_Style")->setChecked(true);
}

// The same QAction objects appear in the menu bar, both popup menus and the buttons, so one
// enabled change in refresh shows everywhere. setMenuBar needs the root layout, which the
// constructor creates before calling this.
void TF_ProfileEditorForm::buildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName("MainMenu");
    QMenu* file = bar->addMenu(en("File"));
    file->addAction(action("Act_FileNew"));
    file->addAction(action("Act_FileOpen"));
    file->addAction(action("Act_FileSave"));
    file->addAction(en("Save As..."))->setEnabled(false);
    file->addAction(action("Act_FilePrint"));
    file->addAction(action("Act_Export"));
    file->addSeparator();
    file->addAction(action("Act_FileExit"));
    QMenu* edit = bar->addMenu(en("Edit"));
    for (const char* name :
         {"Act_EditUndo", "Act_EditRedo", "Act_Add_Segment", "Act_Delete_Segment",
          "Act_AddSegmentAfter", "Act_AddSegmentBefore", "Act_Check_Profile"})
        edit->addAction(action(name));
    QMenu* options = bar->addMenu(en("Options"));
    options->addAction(action("Act_XP_Style"));
    options->addAction(action("Act_Standard_Style"));
    QMenu* help = bar->addMenu(en("Help"));
    help->addAction(en("About"));
    layout()->setMenuBar(bar);

    chartMenu_ = new QMenu(this);
    chartMenu_->setObjectName("pm_Chart");
    for (const char* name :
         {"Act_Add_Segment", "Act_Delete_Segment", "Act_AddSegmentAfter", "Act_AddSegmentBefore",
          "Act_EditUndo", "Act_EditRedo", "Act_ZoomIN", "Act_ZoomOut"})
        chartMenu_->addAction(action(name));
    // The grid menu is the chart menu without the two zoom actions.
    gridMenu_ = new QMenu(this);
    gridMenu_->setObjectName("pm_Grid");
    for (const char* name : {"Act_Add_Segment", "Act_Delete_Segment", "Act_AddSegmentAfter",
                             "Act_AddSegmentBefore", "Act_EditUndo", "Act_EditRedo"})
        gridMenu_->addAction(action(name));
}

// A fixed-width column of step fields, rate displays, gas buttons and toggles; it stores the
// widget pointers that refresh later fills and enables.
QWidget* TF_ProfileEditorForm::buildRightPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("pnl_Right");
    panel->setFixedWidth(262);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    const QString unitLabel = QString::fromUtf8(pressureUnit(ctx_.scale.unit).entryLabel);
    // Value boxes are read-only and take no focus: values change only through the step buttons,
    // and refresh writes them back.
    auto valueBox = [panel](const char* name) {
        auto* e = new QLineEdit(panel);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignCenter);
        e->setFocusPolicy(Qt::NoFocus);
        SetPointSize(e, 14, true);
        KeepUntranslated(e);
        return e;
    };
    // The unit stands in a label of its own, so the dictionary sees "Rate" and "End Pressure"
    // as they are.
    auto unitText = [panel](const QString& text, bool bold) {
        auto* l = new QLabel(text, panel);
        KeepUntranslated(l);
        SetPointSize(l, 11, bold);
        return l;
    };
    // A field with its large step buttons: held down, a button repeats on the editor's schedule.
    auto stepRow = [&](const char* caption, const QString& unit, QLineEdit*& box,
                       const char* boxName, QPushButton*& dec, const char* decName,
                       QPushButton*& inc, const char* incName, const std::function<void()>& down,
                       const std::function<void()>& up) {
        auto* line = new QHBoxLayout;
        auto* label = new QLabel(en(caption), panel);
        SetPointSize(label, 11, true);
        line->addWidget(label);
        if (!unit.isEmpty())
            line->addWidget(unitText(unit, true));
        line->addStretch();
        v->addLayout(line);
        auto* row = new QHBoxLayout;
        row->setSpacing(3);
        dec = MakeTouchButton("-", decName, panel, 64);
        inc = MakeTouchButton("+", incName, panel, 64);
        dec->setFixedHeight(46);
        inc->setFixedHeight(46);
        KeepUntranslated(dec);
        KeepUntranslated(inc);
        box = valueBox(boxName);
        box->setFixedHeight(46);
        row->addWidget(dec);
        row->addWidget(box, 1);
        row->addWidget(inc);
        v->addLayout(row);
        connect(dec, &QPushButton::pressed, this, [this, down] { startRepeat(down); });
        connect(inc, &QPushButton::pressed, this, [this, up] { startRepeat(up); });
        connect(dec, &QPushButton::released, this, &TF_ProfileEditorForm::stopRepeat);
        connect(inc, &QPushButton::released, this, &TF_ProfileEditorForm::stopRepeat);
    };
    stepRow(
        "End Pressure", unitLabel, Ed_Value, "Ed_Value", btn_DecDepth, "btn_DecDepth", btn_IncDepth,
        "btn_IncDepth", [this] { editor_.DecPressure(); }, [this] { editor_.IncPressure(); });
    stepRow(
        "Time (min):", {}, eb_Time, "eb_Time", btn_DecTime, "btn_DecTime", btn_IncTime,
        "btn_IncTime", [this] { editor_.DecTime(); }, [this] { editor_.IncTime(); });

    // Two read-only rate displays: one in the display unit's rate label and one always in psi per
    // minute.
    auto* rates = new QGridLayout;
    rates->setSpacing(2);
    setSegmentRODSE = valueBox("setSegmentRODSE");
    se_PSIRate = valueBox("se_PSIRate");
    for (QLineEdit* e : {setSegmentRODSE, se_PSIRate}) {
        SetPointSize(e, 11, true);
        e->setFixedHeight(28);
    }
    auto* rateLabel = new QLabel(en("Rate"), panel);
    auto* psiRateLabel = new QLabel(en("Rate"), panel);
    SetPointSize(rateLabel, 11);
    SetPointSize(psiRateLabel, 11);
    rates->addWidget(rateLabel, 0, 0);
    rates->addWidget(unitText(QString::fromUtf8(pressureUnit(ctx_.scale.unit).rateLabel), false), 0,
                     1);
    rates->addWidget(setSegmentRODSE, 0, 2);
    rates->addWidget(psiRateLabel, 1, 0);
    rates->addWidget(unitText("(psi/min)", false), 1, 1);
    rates->addWidget(se_PSIRate, 1, 2);
    rates->setColumnStretch(2, 1);
    v->addLayout(rates);

    stepRow(
        "Flow Rate (lpm):", {}, ed_FlowRate, "ed_FlowRate", btn_DecFlow, "btn_DecFlow", btn_IncFlow,
        "btn_IncFlow", [this] { editor_.DecFlow(); }, [this] { editor_.IncFlow(); });
    stepRow(
        "Print Interval (min):", {}, Ed_Prnt, "Ed_Prnt", btn_decPrnt, "btn_decPrnt", btn_IncPrnt,
        "btn_IncPrnt", [this] { editor_.DecPrint(); }, [this] { editor_.IncPrint(); });

    // Both gas buttons are checkable, but refresh sets their checked states from the model's
    // oxygen field, so exactly one of them shows as checked after each refresh.
    auto* gas = new QHBoxLayout;
    gas->setSpacing(3);
    btn_Oxygen = MakeTouchButton(en("Oxygen"), "btn_Oxygen", panel, 100);
    btn_AirBreak = MakeTouchButton(en("Air Break"), "btn_AirBreak", panel, 100);
    for (QPushButton* b : {btn_Oxygen, btn_AirBreak}) {
        b->setCheckable(true);
        b->setFixedHeight(44);
        gas->addWidget(b);
    }
    connect(btn_Oxygen, &QPushButton::clicked, this, [this] {
        editor_.SetOxygen(true);
        refresh();
    });
    connect(btn_AirBreak, &QPushButton::clicked, this, [this] {
        editor_.SetOxygen(false);
        refresh();
    });
    v->addLayout(gas);
    // One per line: their captions are long in every language.
    auto* toggles = new QVBoxLayout;
    toggles->setSpacing(3);
    btn_Curvilinear = MakeTouchButton(en("Curvilinear Segment"), "btn_Curvilinear", panel, 100);
    btn_ShowValues = MakeTouchButton(en("Values On Graph"), "btn_ShowValues", panel, 100);
    for (QPushButton* b : {btn_Curvilinear, btn_ShowValues}) {
        b->setCheckable(true);
        b->setFixedHeight(36);
        SetPointSize(b, 11, true);
        toggles->addWidget(b);
    }
    // clicked carries the button's new checked state, which becomes the segment's curve setting.
    connect(btn_Curvilinear, &QPushButton::clicked, this, [this](bool on) {
        editor_.SetCurve(on);
        refresh();
    });
    // Shown values affect only the painting, so the model is not touched and no refresh is needed.
    connect(btn_ShowValues, &QPushButton::toggled, this, [this](bool on) {
        chart_->showValues = on;
        chart_->update();
    });
    v->addLayout(toggles);
    v->addStretch();
    return panel;
}

// The first step runs at once on press; further steps come from the timer, with the count reset so
// the schedule starts from RepeatIntervalMs(0).
void TF_ProfileEditorForm::startRepeat(const std::function<void()>& step) {
    step();
    refresh();
    repeatStep_ = [this, step] {
        step();
        refresh();
    };
    repeatCount_ = 0;
    tmr_buttonController->start(profiles::RepeatIntervalMs(0));
}

// Clearing the step as well as stopping the timer makes a timeout that was already queued do
// nothing.
void TF_ProfileEditorForm::stopRepeat() {
    tmr_buttonController->stop();
    repeatStep_ = nullptr;
}

// No dialog appears when the model reports no problem.
void TF_ProfileEditorForm::showProblem(const std::optional<profiles::ProfileProblem>& problem) {
    if (problem)
        TF_CommonDialog::Info(QString::fromStdString(problem->title),
                              QString::fromStdString(problem->message));
}

// The caption goes both to the in-window label and to the window title; an RD list being edited
// adds a bracketed marker.
void TF_ProfileEditorForm::updateCaption() {
    const QString caption =
        en("Profile Editor") + " - " + QString::fromStdString(editor_.name()) +
        (editor_.editedKind() == profiles::ProfileListKind::RD ? "  [" + en("RD Profile") + "]"
                                                               : QString());
    lbl_Caption->setText(caption);
    setWindowTitle(caption);
}

// Rates show one decimal more than their unit's pressure decimals. The flow box stays enabled
// either when flow is allowed or when segment controls are off, and a running repeat is stopped
// once segment controls turn off so a held step cannot keep changing the model.
void TF_ProfileEditorForm::refresh() {
    const profiles::EditorFields& f = editor_.fields();
    const PressureScale unit = ctx_.scale.unit;
    const int decimals = pressureUnit(unit).decimals;
    Ed_Value->setText(QString::fromStdString(FormatPressure(unit, f.endPressure)));
    eb_Time->setText(QString::number(f.timeMinutes));
    setSegmentRODSE->setText(QString::number(f.rate, 'f', decimals + 1));
    se_PSIRate->setText(QString::number(f.ratePsi, 'f', pressureUnit(kPsi).decimals + 1));
    ed_FlowRate->setText(QString::number(f.flowRate));
    Ed_Prnt->setText(QString::number(f.printInterval));
    for (QPushButton* b : {btn_DecDepth, btn_IncDepth, btn_DecTime, btn_IncTime, btn_decPrnt,
                           btn_IncPrnt, btn_Oxygen, btn_AirBreak})
        b->setEnabled(f.segmentControls);
    btn_DecFlow->setEnabled(f.segmentControls && f.flowEnabled);
    btn_IncFlow->setEnabled(f.segmentControls && f.flowEnabled);
    ed_FlowRate->setEnabled(f.flowEnabled || !f.segmentControls);
    btn_Curvilinear->setEnabled(f.segmentControls && f.curveEnabled);
    btn_Curvilinear->setChecked(f.segmentControls && f.curve);
    btn_Oxygen->setChecked(f.oxygen);
    btn_AirBreak->setChecked(!f.oxygen);
    if (!f.segmentControls && tmr_buttonController->isActive())
        stopRepeat();

    // The undo, redo and zoom actions follow the model; the insert and delete actions follow the
    // same segmentControls flag as the panel buttons.
    action("Act_EditUndo")->setEnabled(editor_.canUndo());
    action("Act_EditRedo")->setEnabled(editor_.canRedo());
    action("Act_ZoomIN")->setEnabled(editor_.canZoomIn());
    action("Act_ZoomOut")->setEnabled(editor_.canZoomOut());
    for (const char* name : {"Act_AddSegmentAfter", "Act_AddSegmentBefore", "Act_Delete_Segment"})
        action(name)->setEnabled(f.segmentControls);

    // Signals are blocked so setting the bar's value does not send SetScrollPosition back to the
    // model.
    GraphScrollBar->blockSignals(true);
    GraphScrollBar->setValue(editor_.state().ScrollPosition);
    GraphScrollBar->blockSignals(false);
    chart_->update();

    // setRows resets the model and drops the grid's selection, so the current segment's row is
    // selected again with signals blocked, keeping currentRowChanged from calling Select: segment
    // 3 gives row 2, and no selection gives row 0.
    gridModel_->setRows(editor_.GridRows());
    // The selected row (the first when none is) is highlighted and brought into view.
    const int row = editor_.selected() >= 1 ? editor_.selected() - 1 : 0;
    const QModelIndex index = gridModel_->index(row, 0);
    ProfileGrid->selectionModel()->blockSignals(true);
    ProfileGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    ProfileGrid->selectionModel()->blockSignals(false);
    ProfileGrid->viewport()->update();
    ProfileGrid->scrollTo(index);
    updateCaption();
}

// ---------------------------------------------------------------- file actions

void TF_ProfileEditorForm::openEditor() {
    // Each opening starts on the Main list with a blank profile and empty save boxes; resetting
    // closing_ makes the next window close ask again.
    editor_.SelectList(profiles::ProfileListKind::Main);
    editor_.OpenBlank();
    saveForm_->setBoxes({}, {});
    closing_ = false;
    refresh();
    // Centres the window on the primary screen's available area when there is a primary screen.
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

// Returns true when nothing changed or the operator declines to save; otherwise the result of
// FileSave.
bool TF_ProfileEditorForm::askSaveChanges() {
    // An operator who asked for the changes to be kept does not lose them to a save that was
    // refused, cancelled or failed: the action stops there instead.
    if (editor_.Changed() &&
        TF_CommonDialog::Confirm("Profile Changed", "Profile has changed! Save changes?"))
        return FileSave();
    return true;
}

// A refused save leaves the current profile and the save boxes untouched.
bool TF_ProfileEditorForm::FileNew() {
    if (!askSaveChanges())
        return false;
    saveForm_->setBoxes({}, {});
    editor_.NewProfile();
    refresh();
    return true;
}

bool TF_ProfileEditorForm::FileSave() {
    // The model's check runs before the save dialog, so an unsaveable profile never reaches the
    // dialog.
    if (auto problem = editor_.CheckForSave()) {
        TF_CommonDialog::Error(QString::fromStdString(problem->title),
                               QString::fromStdString(problem->message));
        return false;
    }
    if (!saveForm_->ask())
        return false;
    const std::string name = saveForm_->name().toStdString();
    const std::string description = saveForm_->description().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string failure;
    try {
        // The stamp's user comes from the context's callback or the built-in account; without a
        // clock the stamp carries the user and an empty time.
        const std::int64_t user = ctx_.userId ? ctx_.userId() : profiles::kBuiltinAccountId;
        profiles::SaveStamp stamp =
            ctx_.clock ? profiles::StampNow(*ctx_.clock, user) : profiles::SaveStamp{user, {}};
        profiles::SaveProfileToDatabase(ctx_.db(), name, description, editor_.ListsForSave(),
                                        ctx_.scale.unit, editor_.maskAltitude(), stamp);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The catch comes before this line, so the wait cursor is restored whether the save succeeded
    // or threw.
    QApplication::restoreOverrideCursor();
    if (!failure.empty()) {
        // The database kept the previous version; the editor keeps what is on the screen.
        TF_CommonDialog::instance().ShowErrorDetail("Error", QString::fromStdString(failure));
        TF_CommonDialog::instance().exec();
        return false;
    }
    // Only a successful save tells the model it is saved under the chosen name.
    editor_.Saved(name);
    refresh();
    return true;
}

bool TF_ProfileEditorForm::FileOpen() {
    // The delete right is read once, before the save question, and decides whether the open dialog
    // may delete.
    const bool deleteRight = ctx_.deleteRight && ctx_.deleteRight();
    if (!askSaveChanges())
        return false;
    TF_OpenProfileForm dialog(ctx_.db(), ctx_.scale, ctx_.ventLow, deleteRight, std::nullopt, this);
    const auto choice = dialog.ask();
    if (!choice)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    profiles::ProfileLists lists;
    profiles::ReadProfileFromDatabase(ctx_.db(), choice->profileNo, ctx_.scale, ctx_.ventLow,
                                      lists);
    // With no record found, the chosen name is used and the mask altitude is -1.
    const auto record = profiles::LoadProfileRecord(ctx_.db(), choice->profileNo);
    editor_.Load(lists, record ? record->name : choice->name, record ? record->maskAltitude : -1);
    saveForm_->setBoxes(QString::fromStdString(editor_.name()),
                        record ? QString::fromStdString(record->description) : QString());
    QApplication::restoreOverrideCursor();
    refresh();
    return true;
}

// Replaces the chooser shared by every editor window; an empty function brings back the folder
// picker.
void TF_ProfileEditorForm::setFileChooser(std::function<QString(const QString&)> chooser) {
    fileChooser() = std::move(chooser);
}

bool TF_ProfileEditorForm::Export() {
    // Each choice returns an empty string when cancelled; the picker offers .mdb files in the site
    // database's folder and on media roots.
    auto choose = [this](const char* title) {
        if (auto& f = fileChooser())
            return f(QString::fromUtf8(title));
        // Profile databases in the site folder or on removable media; the chooser can neither
        // delete nor rename them.
        const QString site = QFileInfo(QString::fromStdString(ctx_.databasePath)).absolutePath();
        return TF_FolderPicker::chooseFile(
            en(title), QStringList{site} + TF_FolderPicker::mediaRoots(), {"*.mdb", "*.MDB"}, this);
    };
    const QString source = choose("Please Choose The Source Database File");
    if (source.isEmpty())
        return false;
    const QString destination = choose("Please Choose The Destination Database File");
    if (destination.isEmpty())
        return false;
    // Paths are compared in canonical form, so two spellings of the same file count as one.
    const bool sourceIsOwn =
        QFileInfo(source).canonicalFilePath() ==
        QFileInfo(QString::fromStdString(ctx_.databasePath)).canonicalFilePath();
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath()) {
        TF_CommonDialog::Error("Move Profile",
                               "The source and the destination must be different files!");
        return false;
    }
    // Another file is opened beside the program's own connection, which is never pointed
    // elsewhere: runs and settings keep reaching the site's database throughout.
    store::Database other;
    if (!sourceIsOwn) {
        try {
            // Opening the source with the site's key and listing its profiles makes an unreadable
            // or wrongly keyed file fail here, with the error shown, before any dialog opens.
            other.open(source.toStdString(), ctx_.databaseKey);
            profiles::ListProfiles(other);
        } catch (const std::exception& e) {
            TF_CommonDialog::instance().ShowErrorDetail("Error", QString::fromUtf8(e.what()));
            TF_CommonDialog::instance().exec();
            return false;
        }
    }
    // The move dialog never offers deletion, whichever database it lists.
    TF_OpenProfileForm dialog(sourceIsOwn ? ctx_.db() : other, ctx_.scale, ctx_.ventLow, false,
                              std::nullopt, this);
    // User and clock are captured by value, so each stamp is taken when a move actually happens.
    const std::int64_t user = ctx_.userId ? ctx_.userId() : profiles::kBuiltinAccountId;
    const Clock* clock = ctx_.clock;
    dialog.setMoveMode(
        {destination.toStdString(), ctx_.databaseKey, [clock, user] {
             return clock ? profiles::StampNow(*clock, user) : profiles::SaveStamp{user, {}};
         }});
    // The outcome of the dialog is not used; Export reports true once the dialog has run.
    dialog.ask();
    return true;
}

// Two questions: first about unsaved changes, then about leaving; the window is hidden rather than
// destroyed, and closed is emitted for the owner.
bool TF_ProfileEditorForm::FileExit() {
    if (!askSaveChanges())
        return false;
    if (!TF_CommonDialog::Confirm("Exit Editor", "Do you really want to close the profile editor?"))
        return false;
    closing_ = true;
    stopRepeat();
    hide();
    emit closed();
    return true;
}

void TF_ProfileEditorForm::closeEvent(QCloseEvent* event) {
    // The window system's close (the operator's) asks like Exit. A close from the program itself
    // comes when the console ends (shutdown, the turn-off input, a termination signal): Qt closes
    // every window before it quits, and a question here would keep the console from ending.
    if (closing_ || !event->spontaneous() || FileExit()) {
        closing_ = true;
        stopRepeat();
        event->accept();
        return;
    }
    event->ignore();
}

// Keeps the existing editor when its display unit matches the context's; otherwise destroys it and
// builds a new one from the context, returning true only when a new editor was made.
bool KeepEditorInUnit(std::unique_ptr<TF_ProfileEditorForm>& kept,
                      const TF_ProfileEditorForm::Context& context) {
    if (kept && kept->displayUnit() == context.scale.unit)
        return false;
    kept.reset();
    kept = std::make_unique<TF_ProfileEditorForm>(context);
    return true;
}

} // namespace quorvel::ui
