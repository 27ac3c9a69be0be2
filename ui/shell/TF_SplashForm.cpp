#include "ui/shell/TF_SplashForm.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>

namespace quorvel::ui {

TF_SplashForm::TF_SplashForm(int holdMs, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), holdMs_(holdMs) {
    setObjectName("F_Splash");
    setWindowTitle("KMR Halcyra Software");
    setFixedSize(800, 600);
}

void TF_SplashForm::showNow() {
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    show();
    raise();
    repaint();
    QApplication::processEvents();
    shown_.start();
}

bool TF_SplashForm::mayClose() const {
    return !shown_.isValid() || shown_.elapsed() >= holdMs_;
}

void TF_SplashForm::waitAndClose() {
    while (!mayClose()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    hide();
}

void TF_SplashForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(10, 40, 90));
    g.setColorAt(1, QColor(0, 110, 150));
    p.fillRect(rect(), g);
    // Rings rising like bubbles in a chamber.
    p.setPen(QPen(QColor(255, 255, 255, 60), 3));
    const int rings[][3] = {{620, 420, 90}, {680, 250, 50}, {560, 180, 30}, {150, 470, 40}};
    for (const auto& r : rings)
        p.drawEllipse(QPoint(r[0], r[1]), r[2], r[2]);
    p.setPen(Qt::white);
    QFont f = font();
    f.setPointSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 200, width(), 80), Qt::AlignCenter, "Quorvel");
    f.setPointSize(16);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 290, width(), 40), Qt::AlignCenter, "Hyperbaric Control");
    f.setPointSize(11);
    p.setFont(f);
    p.drawText(QRect(0, 540, width(), 30), Qt::AlignCenter, "KMR Halcyra Software");
}

} // namespace quorvel::ui
