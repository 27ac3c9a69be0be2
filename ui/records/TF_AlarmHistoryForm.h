// The Alarm History screen: every alarm of the chamber, in and out of runs, filtered by date, run
// and priority, with who acknowledged it and when it cleared. It only reads the database and the
// console's alarm journal.
#pragma once

#include "records/AlarmHistoryList.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

namespace quorvel::ui {

// The entries of an AlarmHistoryList for a table view; an entry is read as it comes into view.
class AlarmHistoryModel : public QAbstractTableModel {
public:
    explicit AlarmHistoryModel(QObject* parent = nullptr);
    void load(store::Database& db, const store::AlarmFilter& filter,
              const std::vector<store::AlarmJournalRecord>& journal = {});
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const store::AlarmHistoryRow& entry(int row) const;

private:
    mutable records::AlarmHistoryList list_;
    mutable QHash<QString, QString> words_;
};

class TF_AlarmHistoryForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        std::string journalPath; // the console's alarm journal ("" for none)
    };
    explicit TF_AlarmHistoryForm(Context context, QWidget* parent = nullptr);

    // Shows the last 30 days and the screen modally; prepare() alone for tests and the tour.
    int openHistory();
    void prepare();
    // "Show": the entries of the chosen filter.
    void showRows();

    AlarmHistoryModel* model() const { return model_; }

    QDateEdit *de_From, *de_Through;
    QComboBox* cb_Priority;
    QSpinBox* se_Run;
    QPushButton *btn_Show, *btn_Close;
    QTableView* sg_Alarms;
    QLabel *lbl_Count, *lbl_Detail;

private:
    // The values at the onset and the patient of the chosen entry, under the list.
    void showDetail(int row);
    Context ctx_;
    AlarmHistoryModel* model_;
};

} // namespace quorvel::ui
