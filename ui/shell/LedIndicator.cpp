/*
 * Draws a round lamp filled with its on or off colour, and repaints a blinking lamp on every tick
 * of one program-wide 500 ms timer. Paint reads the blink phase from a single shared flag that
 * this timer flips, so every blinking lamp shows the same phase. A left press shows up as the
 * clicked signal.
 */
#include "ui/shell/LedIndicator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace quorvel::ui {

namespace {

// Half a second on, half a second off, for every blinking lamp of the program.
QTimer& blinkTimer() {
    // Made on first use, with no parent, and left running for the rest of the program whether or
    // not any lamp blinks.
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setInterval(500);
        t->start();
        return t;
    }();
    return *timer;
}

bool blinkPhase() {
    static bool phase = false;
    static bool connected = false;
    if (!connected) {
        connected = true;
        QObject::connect(&blinkTimer(), &QTimer::timeout, [] { phase = !phase; });
    }
    return phase;
}

} // namespace

LedIndicator::LedIndicator(const QString& objectName, QColor onColour, QWidget* parent)
    : QWidget(parent), on_(onColour), off_(QColor(60, 60, 60)) {
    setObjectName(objectName);
    setFixedSize(22, 22);
    // Connects the shared phase toggle before this lamp's repaint slot, so on each tick the phase
    // flips first and the repaint sees the new value.
    blinkPhase();
    connect(&blinkTimer(), &QTimer::timeout, this, [this] {
        if (state_ == State::Blinking)
            update();
    });
}

void LedIndicator::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    update();
}

void LedIndicator::setOnColour(QColor colour) {
    on_ = colour;
    update();
}

void LedIndicator::setOffColour(QColor colour) {
    off_ = colour;
    update();
}

bool LedIndicator::isLit() const {
    return state_ == State::On || (state_ == State::Blinking && blinkPhase());
}

void LedIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(isLit() ? on_ : off_);
    // The 2-pixel inset makes the circle 18 pixels across on the 22 by 22 lamp, which leaves room
    // for the 1.5-pixel outline.
    p.drawEllipse(rect().adjusted(2, 2, -2, -2));
}

void LedIndicator::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace quorvel::ui
