// The Audit Trail screen: the trail's rows filtered by date, user and kind, with the outcome of
// checking the chain. It only reads the database.
#pragma once

#include "records/AuditTrailList.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace quorvel::ui {

// The rows of an AuditTrailList for a table view; a row's text is read as it comes into view.
class AuditTrailModel : public QAbstractTableModel {
public:
    explicit AuditTrailModel(QObject* parent = nullptr);
    void load(store::Database& db, const store::AuditFilter& filter);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    mutable records::AuditTrailList list_;
    mutable QHash<QString, QString> kindWords_;
};

class TF_AuditTrailForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        std::string auditKey;   // raw key, for the chain check
        std::string markerPath; // the marker beside the database
    };
    explicit TF_AuditTrailForm(Context context, QWidget* parent = nullptr);

    // Fills the lists and the rows for the last 30 days, shows the screen modally and then
    // checks the chain; prepare() and checkChain() alone for tests and the screen tour.
    int openTrail();
    void prepare();
    void checkChain();
    // "Show": the rows of the chosen filter.
    void showRows();

    AuditTrailModel* model() const { return model_; }

    QDateEdit *de_From, *de_Through;
    QComboBox *cb_User, *cb_Kind;
    QPushButton *btn_Show, *btn_Close;
    QTableView* sg_Trail;
    QLabel *lbl_Check, *lbl_Count;

private:
    Context ctx_;
    AuditTrailModel* model_;
};

} // namespace quorvel::ui
