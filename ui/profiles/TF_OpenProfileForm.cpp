/*
 * Implements the Open Profile dialog, which lists the stored profiles and previews the current one
 * as a chart or as a segment table, alongside its author, dates and description. The constructor
 * builds the widgets and calls fill, which reads the list and picks a row. Each change of row
 * reaches showPreview, which reads the profile again and rebuilds the chart, the table and the
 * details. ask runs the dialog modally, or through an answer set by setAutoAnswer, and returns the
 * chosen profile. setMoveMode reuses the same list to move a profile, and deleteSelected removes
 * one when the Delete button is shown.
 */
#include "ui/profiles/TF_OpenProfileForm.h"

#include "common/Units.h"
#include "people/Users.h"
#include "profiles/ProfilePreview.h"
#include "profiles/ProfileStore.h"
#include "store/SqlDatabase.h"
#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QAreaSeries>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace quorvel::ui {

using namespace dialog_parts;

namespace {

// "Name Surname" of a user, "KMR Super User" for the built-in accounts; nothing for an ID
// without a row.
std::optional<QString> userName(store::Database& db, std::int64_t id) {
    // The built-in ID is checked before any lookup, so it gets its fixed name without a user row.
    if (id == people::kBuiltInUserId)
        return QString::fromUtf8(people::kBuiltInUserName);
    if (auto name = people::UserFullName(db, id))
        return QString::fromStdString(*name);
    return std::nullopt;
}

} // namespace

// The open dialog's preview: the computed series, drawn as they come. Time runs as a clock from
// 0:00:00 (in seconds on the axis), pressure over the unit's fixed chart range, raised to the
// profile's highest pressure when that lies above it.
class ProfilePreviewChart : public QChartView {
public:
    // The chart starts with no series or axes; showChart supplies both on every call.
    explicit ProfilePreviewChart(QWidget* parent) : QChartView(parent) {
        setObjectName("chart_Preview");
        auto* c = new QChart;
        c->legend()->hide();
        c->setMargins(QMargins(2, 2, 2, 2));
        c->setBackgroundRoundness(0);
        setChart(c);
        setRenderHint(QPainter::Antialiasing);
    }
    // Rebuilds the chart from nothing on each call, so an empty ProfileChart leaves bare axes:
    // time 0 to 1 second and pressure over the unit's chart range.
    void showChart(const profiles::ProfileChart& pc, const profiles::DisplayScale& scale) {
        QChart* c = chart();
        // removeAllSeries drops the old line series too, so line_ is cleared at once and
        // pointCount reads 0 until a new line is attached.
        c->removeAllSeries();
        line_ = nullptr;
        for (QAbstractAxis* a : c->axes())
            c->removeAxis(a);
        QFont small;
        small.setPointSize(8);
        time_ = new QCategoryAxis;
        time_->setTitleText(" T I M E (HR:MIN:SEC)");
        time_->setTitleFont(small);
        time_->setLabelsFont(small);
        time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // The end is held to at least one second, so an empty profile still gets a valid axis
        // range of 0 to 1.
        const double end = static_cast<double>(std::max<std::int64_t>(1, pc.axisEndSeconds));
        time_->setRange(0, end);
        // Label steps run from 10 seconds up to a day; the first step that gives at most six
        // intervals is used. For example, an end of 1800 s rejects 10, 30, 60 and 120 (15
        // intervals) and takes 300, labelling 0:00:00 to 0:30:00 in seven marks.
        static const int steps[] = {10,   30,   60,   120,   300,   600,   900,  1200,
                                    1800, 3600, 7200, 10800, 21600, 43200, 86400};
        // An end longer than six days matches no step in the loop and falls back to one label per
        // day.
        int step = steps[std::size(steps) - 1];
        for (int s : steps)
            if (end / s <= 6) {
                step = s;
                break;
            }
        // Labels are placed on the values themselves, at every multiple of the step up to the end;
        // a last stretch shorter than one step gets no label.
        for (std::int64_t t = 0; t <= static_cast<std::int64_t>(end); t += step)
            time_->append(clockText(t), static_cast<double>(t));
        const PressureUnit& unit = pressureUnit(scale.unit);
        pressure_ = new QValueAxis;
        // The axis top starts at the unit's fixed maximum and rises only when a line point lies
        // above it. It is then passed through SnapUp with the unit's increment and decimals, so a
        // profile within range keeps the standard scale.
        double top = unit.chartMax;
        for (const auto& p : pc.line)
            top = std::max(top, p.pressure);
        if (top > unit.chartMax)
            top = SnapUp(top, unit.chartIncrement, unit.decimals);
        pressure_->setRange(unit.chartMin, top);
        pressure_->setTickType(QValueAxis::TicksDynamic);
        pressure_->setTickAnchor(unit.chartMin);
        pressure_->setTickInterval(unit.chartIncrement);
        // The unit's chart format: as many decimals as it has places after the point.
        const QString format = QString::fromUtf8(unit.chartFormat);
        // The label decimals are the characters after the point in the unit's chart format. A
        // format such as "0.00" has its point at 1 and size 4, giving 4 - 1 - 1 = 2 and "%.2f"; a
        // format with no point gives "%.0f".
        const int point = static_cast<int>(format.indexOf('.'));
        pressure_->setLabelFormat(
            QString("%.%1f").arg(point < 0 ? 0 : static_cast<int>(format.size()) - point - 1));
        pressure_->setTitleText(QString::fromUtf8(unit.axisTitle));
        pressure_->setTitleFont(small);
        pressure_->setLabelsFont(small);
        c->addAxis(time_, Qt::AlignBottom);
        c->addAxis(pressure_, Qt::AlignLeft);
        // Each series is added to the chart before the axes are attached, and both axes were added
        // just above.
        auto attach = [&](QAbstractSeries* s) {
            c->addSeries(s);
            s->attachAxis(time_);
            s->attachAxis(pressure_);
        };
        // Each area is filled between its points and a flat line at the axis minimum, so it shades
        // down to the bottom of the chart. Oxygen areas are translucent green and the others
        // translucent blue, drawn under the profile line.
        for (const profiles::ChartArea& a : pc.areas) {
            auto* upper = new QLineSeries;
            auto* lower = new QLineSeries;
            for (const auto& p : a.points) {
                upper->append(static_cast<double>(p.seconds), p.pressure);
                lower->append(static_cast<double>(p.seconds), unit.chartMin);
            }
            auto* area = new QAreaSeries(upper, lower);
            QColor fill = a.oxygen ? QColor(0, 255, 0, 110) : QColor(0, 120, 255, 110);
            area->setBrush(fill);
            area->setPen(Qt::NoPen);
            attach(area);
        }
        // The line is added after the areas so it is drawn above them, and the scatter marks come
        // last on top.
        line_ = new QLineSeries;
        line_->setPen(QPen(QColor(0, 0, 255), 2));
        for (const auto& p : pc.line)
            line_->append(static_cast<double>(p.seconds), p.pressure);
        attach(line_);
        auto* marks = new QScatterSeries;
        marks->setMarkerSize(6);
        marks->setColor(QColor(0, 0, 255));
        for (const auto& p : pc.marks)
            marks->append(static_cast<double>(p.seconds), p.pressure);
        attach(marks);
    }
    // Counts only the points of the profile line, not the areas or the marks.
    int pointCount() const { return line_ ? static_cast<int>(line_->count()) : 0; }
    QValueAxis* pressureAxis() const { return pressure_; }
    QCategoryAxis* timeAxis() const { return time_; }

private:
    // Formats seconds as H:MM:SS with hours unbounded, so 3725 becomes 1:02:05 and 90000 becomes
    // 25:00:00.
    static QString clockText(std::int64_t seconds) {
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                 static_cast<long long>(seconds / 60 % 60),
                                 static_cast<long long>(seconds % 60));
    }

    QLineSeries* line_ = nullptr;
    QValueAxis* pressure_ = nullptr;
    QCategoryAxis* time_ = nullptr;
};

// The dialog is frameless, with DrawOwnFrame drawing its border. ventLow and scale are kept to
// read each previewed profile, and preselect picks the first row only through fill.
TF_OpenProfileForm::TF_OpenProfileForm(store::Database& db, profiles::DisplayScale scale,
                                       int ventLow, bool deleteRight,
                                       std::optional<std::int64_t> preselect, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), db_(db), scale_(scale),
      ventLow_(ventLow) {
    setObjectName("F_OpenProfileForm");
    setWindowTitle("Open Profile");
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(4);
    lbl_Title = dialogTitle("Open Profile", this);
    v->addWidget(lbl_Title);
    auto* body = new QHBoxLayout;

    // Left: the names and the details of the current one.
    auto* left = new QVBoxLayout;
    auto* select = new QGroupBox("Select Profile", this);
    lb_Profiles = new QListWidget(select);
    lb_Profiles->setObjectName("lb_Profiles");
    lb_Profiles->setMaximumHeight(170);
    // Profile names come from the database, so they are marked to stay out of translation.
    KeepUntranslated(lb_Profiles);
    SetPointSize(lb_Profiles, 12);
    (new QVBoxLayout(select))->addWidget(lb_Profiles);
    left->addWidget(select, 1);
    auto* details = new QGroupBox("Profile Details", this);
    details->setObjectName("gb_ProfileDetails");
    auto* dl = new QGridLayout(details);
    dl->setVerticalSpacing(1);
    // Caption over value: captions are longer in some languages than the column is wide.
    auto detail = [&](const char* caption, const char* name, int row) {
        auto* c = new QLabel(caption, details);
        QFont bold = c->font();
        bold.setBold(true);
        c->setFont(bold);
        dl->addWidget(c, row, 0);
        auto* value = new QLabel(details);
        value->setObjectName(name);
        KeepUntranslated(value);
        dl->addWidget(value, row + 1, 0);
        return value;
    };
    lbl_CreatedBy = detail("Created By", "lbl_CreatedBy", 0);
    lbl_CreationDate = detail("Creation Date", "lbl_CreationDate", 2);
    lbl_ModifiedBy = detail("Modified By", "lbl_ModifiedBy", 4);
    lbl_ModificationDate = detail("Modification Date", "lbl_ModificationDate", 6);
    auto* description = new QLabel("Description", details);
    QFont bold = description->font();
    bold.setBold(true);
    description->setFont(bold);
    dl->addWidget(description, 8, 0);
    lbl_Description = new QLabel(details);
    lbl_Description->setObjectName("lbl_Description");
    lbl_Description->setWordWrap(true);
    KeepUntranslated(lbl_Description);
    dl->addWidget(lbl_Description, 9, 0);
    left->addWidget(details);
    auto* leftBox = new QWidget(this);
    leftBox->setLayout(left);
    // The fixed left column keeps the detail captions, which sit above their values, from widening
    // the dialog.
    leftBox->setFixedWidth(250);
    body->addWidget(leftBox);

    // Right: the preview as a chart or as a table.
    auto* right = new QVBoxLayout;
    auto* mode = new QGroupBox("Profile Preview Mode", this);
    auto* ml = new QHBoxLayout(mode);
    ml->setContentsMargins(4, 2, 4, 2);
    btn_GraphView = MakeTouchButton("Graph View", "btn_GraphView", mode);
    btn_TableView = MakeTouchButton("Table View", "btn_TableView", mode);
    btn_GraphView->setMinimumHeight(40);
    btn_TableView->setMinimumHeight(40);
    // The exclusive group keeps exactly one view button checked; showTable still sets both states
    // itself.
    auto* views = new QButtonGroup(this);
    views->setExclusive(true);
    for (QPushButton* b : {btn_GraphView, btn_TableView}) {
        b->setCheckable(true);
        views->addButton(b);
        ml->addWidget(b);
    }
    btn_GraphView->setChecked(true);
    ml->addStretch();
    right->addWidget(mode);
    auto* previewGroup = new QGroupBox("Profile Preview", this);
    stk_Preview = new QStackedWidget(previewGroup);
    stk_Preview->setObjectName("stk_Preview");
    (new QVBoxLayout(previewGroup))->addWidget(stk_Preview);
    chart_ = new ProfilePreviewChart(stk_Preview);
    chart_->setMinimumHeight(220);
    stk_Preview->addWidget(chart_);
    // Six columns: number, start time, duration, start and end pressure, and the curve flag. Their
    // headers are set after translation below.
    tbl_Segments = new QTableWidget(0, 6, stk_Preview);
    tbl_Segments->setObjectName("tbl_Segments");
    tbl_Segments->verticalHeader()->hide();
    tbl_Segments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_Segments->setSelectionMode(QAbstractItemView::NoSelection);
    tbl_Segments->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbl_Segments->horizontalHeader()->setStretchLastSection(true);
    stk_Preview->addWidget(tbl_Segments);
    right->addWidget(previewGroup, 1);
    body->addLayout(right, 1);
    v->addLayout(body, 1);
    connect(btn_GraphView, &QPushButton::clicked, this, [this] { showTable(false); });
    connect(btn_TableView, &QPushButton::clicked, this, [this] { showTable(true); });

    auto* row = new QHBoxLayout;
    // "Delete" belongs to the profile editor's Open, for a user with the right; opening a run
    // never offers it.
    btn_Delete = MakeTouchButton("Delete", "btn_Delete", this);
    // Hidden rather than disabled, because deleteSelected also refuses while the button is not
    // visible.
    btn_Delete->setVisible(deleteRight);
    btn_OK = MakeTouchButton("Open", "btn_OK", this);
    btn_OK->setDefault(true);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    btn_Cancel = cancel;
    btn_Move = MakeTouchButton("Move", "btn_Move", this);
    btn_Close = MakeTouchButton("Close", "btn_Close", this);
    // Move and Close appear only after setMoveMode; in the open mode the row shows Delete, Open
    // and Cancel.
    btn_Move->hide();
    btn_Close->hide();
    row->addWidget(btn_Delete);
    row->addStretch();
    row->addWidget(btn_OK);
    row->addWidget(btn_Move);
    row->addWidget(btn_Close);
    row->addWidget(cancel);
    v->addLayout(row);
    connect(btn_Move, &QPushButton::clicked, this, &TF_OpenProfileForm::moveSelected);
    connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    // Open and a double-click accept only with a valid row, so ask never returns from an accept
    // with nothing chosen.
    connect(btn_OK, &QPushButton::clicked, this, [this] {
        if (selected())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_Delete, &QPushButton::clicked, this, &TF_OpenProfileForm::deleteSelected);
    connect(lb_Profiles, &QListWidget::currentRowChanged, this, &TF_OpenProfileForm::showPreview);
    connect(lb_Profiles, &QListWidget::itemDoubleClicked, this, [this] {
        if (selected())
            accept();
    });
    // Translation runs over the built widgets first. The table headers are then built with
    // inLanguage, with the unit label added untranslated.
    TranslateNewWindow(this);
    const QString unit = QString::fromUtf8(pressureUnit(scale.unit).label);
    tbl_Segments->setHorizontalHeaderLabels({"#", inLanguage("Start Time"), inLanguage("Duration"),
                                             inLanguage("Start Depth") + " (" + unit + ")",
                                             inLanguage("End Depth") + " (" + unit + ")",
                                             inLanguage("Curve")});
    // fill must come after the headers and the buttons exist, because it ends in showPreview,
    // which enables buttons and fills the table.
    fill(preselect);
    setMinimumSize(780, 560);
}

// Keeps both buttons in step when called directly, and returns focus to the list for key
// navigation.
void TF_OpenProfileForm::showTable(bool table) {
    btn_TableView->setChecked(table);
    btn_GraphView->setChecked(!table);
    stk_Preview->setCurrentWidget(table ? static_cast<QWidget*>(tbl_Segments) : chart_);
    lb_Profiles->setFocus();
}

bool TF_OpenProfileForm::tableShown() const {
    return stk_Preview->currentWidget() == tbl_Segments;
}

// Rebuilds the list from ListProfiles in the order it returns, keeping each profile number and
// name by row. A select not found leaves the first row current, and an empty list leaves no row.
void TF_OpenProfileForm::fill(std::optional<std::int64_t> select) {
    profiles_.clear();
    // Signals are blocked while the list is cleared and refilled, so no preview runs on a
    // half-filled list; the single showPreview at the end covers it.
    lb_Profiles->blockSignals(true);
    lb_Profiles->clear();
    int row = profiles_.empty() ? 0 : -1;
    for (const profiles::ProfileRecord& p : profiles::ListProfiles(db_)) {
        if (select && p.profileNo == *select)
            row = static_cast<int>(profiles_.size());
        profiles_.emplace_back(p.profileNo, p.name);
        auto* item = new QListWidgetItem(QString::fromStdString(p.name), lb_Profiles);
        KeepUntranslated(lb_Profiles);
        (void)item;
    }
    lb_Profiles->blockSignals(false);
    // setCurrentRow may not signal when the row is unchanged after the rebuild, so the preview is
    // called explicitly.
    lb_Profiles->setCurrentRow(profiles_.empty() ? -1 : std::max(row, 0));
    showPreview();
}

// Compares names without regard to case and selects the first match. The row change then drives
// showPreview, and false leaves the selection as it was.
bool TF_OpenProfileForm::selectProfile(const QString& name) {
    for (int i = 0; i < static_cast<int>(profiles_.size()); ++i) {
        if (QString::fromStdString(profiles_[i].second).compare(name, Qt::CaseInsensitive) == 0) {
            lb_Profiles->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

// A current row of -1, or one past the stored profiles, yields nothing. The profile number is
// narrowed to int for ProfileChoice.
std::optional<app::ProfileChoice> TF_OpenProfileForm::selected() const {
    const int row = lb_Profiles->currentRow();
    if (row < 0 || row >= static_cast<int>(profiles_.size()))
        return std::nullopt;
    return app::ProfileChoice{static_cast<int>(profiles_[row].first), profiles_[row].second};
}

// Clears the table first, so a profile with no segments leaves it empty rather than showing the
// previous rows.
void TF_OpenProfileForm::showPreview() {
    tbl_Segments->setRowCount(0);
    btn_OK->setEnabled(selected().has_value());
    btn_Delete->setEnabled(selected().has_value());
    const auto choice = selected();
    if (!choice) {
        // With nothing chosen the chart is rebuilt empty and every detail label is cleared.
        chart_->showChart({}, scale_);
        for (QLabel* l : {lbl_Description, lbl_CreatedBy, lbl_CreationDate, lbl_ModifiedBy,
                          lbl_ModificationDate})
            l->clear();
        return;
    }
    profiles::ProfileLists lists;
    // Each preview reads the whole profile again from the database with the dialog's scale and
    // ventLow, and only its Main list is drawn.
    profiles::ReadProfileFromDatabase(db_, choice->profileNo, scale_, ventLow_, lists);
    chart_->showChart(profiles::BuildProfileChart(lists.Main, scale_.unit), scale_);
    // When the record does not load, the detail labels keep the text of the previously shown
    // profile.
    if (auto rec = profiles::LoadProfileRecord(db_, choice->profileNo)) {
        lbl_Description->setText(QString::fromStdString(rec->description));
        lbl_CreationDate->setText(QString::fromStdString(rec->creationDate));
        lbl_ModificationDate->setText(QString::fromStdString(rec->modificationDate));
        // A user who has been removed since leaves the name shown before.
        if (auto name = userName(db_, rec->creationUserId))
            lbl_CreatedBy->setText(*name);
        if (auto name = userName(db_, rec->modificationUserId))
            lbl_ModifiedBy->setText(*name);
    }
    // The table rows come as preformatted strings; only the curve flag is turned into translated
    // True or False here.
    const auto rows = profiles::BuildProfileTable(lists.Main, scale_.unit);
    tbl_Segments->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& x = rows[r];
        const QString cells[6] = {QString::number(x.number),
                                  QString::fromStdString(x.startTime),
                                  QString::fromStdString(x.duration),
                                  QString::fromStdString(x.startPressure),
                                  QString::fromStdString(x.endPressure),
                                  x.curve ? inLanguage("True") : inLanguage("False")};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            tbl_Segments->setItem(r, c, item);
        }
    }
}

int TF_OpenProfileForm::previewPointCount() const {
    return chart_->pointCount();
}

// Returns (0, 0) before any chart has been built, when there is no pressure axis.
std::pair<double, double> TF_OpenProfileForm::previewPressureRange() const {
    QValueAxis* a = chart_->pressureAxis();
    return a ? std::pair{a->min(), a->max()} : std::pair{0.0, 0.0};
}

QStringList TF_OpenProfileForm::previewTimeLabels() const {
    QCategoryAxis* a = chart_->timeAxis();
    return a ? a->categoriesLabels() : QStringList();
}

// Deletes only after the user confirms in the common dialog, then reloads the list with no
// preselection, so the first remaining profile becomes current.
void TF_OpenProfileForm::deleteSelected() {
    const auto choice = selected();
    if (!choice || !btn_Delete->isVisible())
        return;
    if (!TF_CommonDialog::Confirm("Confirm Delete",
                                  "Do you really want to delete the selected profile?"))
        return;
    profiles::DeleteProfile(db_, choice->profileNo);
    fill(std::nullopt);
}

// Turns the dialog into a move screen: Open, Cancel and Delete are hidden, and Close becomes the
// only way out, by reject.
void TF_OpenProfileForm::setMoveMode(MoveTarget target) {
    move_ = std::move(target);
    lbl_Title->setText(inLanguage("Move Profile"));
    btn_OK->hide();
    btn_Cancel->hide();
    btn_Delete->hide();
    btn_Move->show();
    btn_Close->show();
}

// Returns false with no target, no selection or a failed move. The dialog stays open either way,
// since Move does not accept.
bool TF_OpenProfileForm::moveSelected() {
    const auto choice = selected();
    if (!move_ || !choice)
        return false;
    // The wait cursor is restored before any error box, because the exception is caught and kept
    // as text.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string failure;
    try {
        // A target without a stamp function passes a default SaveStamp.
        profiles::MoveProfile(db_, choice->profileNo, scale_, ventLow_, move_->destinationPath,
                              move_->key, move_->stamp ? move_->stamp() : profiles::SaveStamp{});
    } catch (const std::exception& e) {
        failure = e.what();
    }
    QApplication::restoreOverrideCursor();
    if (!failure.empty()) {
        TF_CommonDialog::instance().ShowErrorDetail("Error", QString::fromStdString(failure));
        TF_CommonDialog::instance().exec();
        return false;
    }
    return true;
}

// An answer set by setAutoAnswer replaces the modal loop. Either way only a true result returns
// the selection, which is read after the dialog ends.
std::optional<app::ProfileChoice> TF_OpenProfileForm::ask() {
    bool ok;
    if (auto& f = seam<bool(TF_OpenProfileForm&)>())
        ok = f(*this);
    else
        ok = exec() == QDialog::Accepted;
    if (!ok)
        return std::nullopt;
    return selected();
}

// Stores the answer that ask uses instead of exec; an empty function brings back the modal run.
void TF_OpenProfileForm::setAutoAnswer(std::function<bool(TF_OpenProfileForm&)> answer) {
    seam<bool(TF_OpenProfileForm&)>() = std::move(answer);
}

} // namespace quorvel::ui
