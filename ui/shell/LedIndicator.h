// A round indicator lamp: off, on or blinking, in the colour it is given. All blinking lamps
// blink together from one shared timer, so two blinking lamps never drift apart.
#pragma once

#include <QColor>
#include <QWidget>

namespace quorvel::ui {

class LedIndicator : public QWidget {
    Q_OBJECT
public:
    enum class State { Off, On, Blinking };

    LedIndicator(const QString& objectName, QColor onColour, QWidget* parent = nullptr);

    void setState(State state);
    State state() const { return state_; }
    void setOnColour(QColor colour);
    void setOffColour(QColor colour);
    // Whether the lamp is lit at this moment (a blinking lamp alternates).
    bool isLit() const;
    QSize sizeHint() const override { return {22, 22}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    State state_ = State::Off;
    QColor on_, off_;
};

} // namespace quorvel::ui
