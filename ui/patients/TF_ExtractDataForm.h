// "Extract Data": patients chosen from the Patients screen's current view are written to
// "ExtractedData.txt" in a folder the operator picks, and their runs leave the console. "Remove
// Patient" runs the same extraction for one patient and deletes the patient record as well.
#pragma once

#include "people/PatientArchive.h"
#include "people/Patients.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_ExtractDataForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        std::string programFolder;
        std::string serialNumber;
    };

    explicit TF_ExtractDataForm(Context context, QWidget* parent = nullptr);

    // Fills "Patients" from the view and shows the dialog modally.
    void openFor(people::PatientFilter filter);
    void fill(people::PatientFilter filter);

    // ">" and "<".
    void addSelected();
    void removeSelected();
    // "Extract": true when the archive was written and the runs deleted.
    bool ExtractPatients();
    // "Remove Patient" of the Patients screen.
    static bool RemovePatient(const Context& context, std::int64_t traineeNumber,
                              const std::string& identifier, QWidget* parent = nullptr);

    QListWidget* patientsList() const { return lb_Patients; }
    QListWidget* selectedList() const { return lb_Selected; }

    // Test seam: answers "Select a directory" (an empty text is no choice).
    static void setFolderChooser(std::function<QString()> chooser);

private:
    static bool extract(const Context& context, std::vector<std::int64_t> patients, bool remove,
                        const QString& question, QWidget* parent);
    void moveEntry(QListWidget* from, QListWidget* to);

    Context context_;
    QListWidget* lb_Patients;
    QListWidget* lb_Selected;
};

} // namespace quorvel::ui
