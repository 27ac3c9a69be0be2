// The About box: the console's picture, its version and, on the simulated board, a plain
// statement that nothing here is real.
#pragma once

#include <QDialog>

class QLabel;

namespace quorvel::ui {

class TF_AboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_AboutForm(QWidget* parent = nullptr);

    // Shown while the configured I/O system is the simulated board.
    void setDemoMode(bool demo);

    // "v1.0.0.0": the build's version; also printed on tickets and records.
    static QString VersionText();

private:
    QLabel* lbl_Version;
    QLabel* lbl_Demo;
};

} // namespace quorvel::ui
