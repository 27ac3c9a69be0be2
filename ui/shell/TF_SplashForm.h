// The splash screen: a picture, borderless and centred, shown while the console starts. It
// stays at least its hold time on the screen.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

namespace quorvel::ui {

class TF_SplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TF_SplashForm(int holdMs = 2000, QWidget* parent = nullptr);

    // Shows the picture at once (painted before the start-up work goes on).
    void showNow();
    // The hold time is over.
    bool mayClose() const;
    // Processes events until the hold time is over, then hides.
    void waitAndClose();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int holdMs_;
    QElapsedTimer shown_;
};

} // namespace quorvel::ui
