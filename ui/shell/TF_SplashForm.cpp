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
    // Polished first: on a panel larger than 800 x 600 that grows the window with the panel,
    // and the window is then placed in the middle at its grown size.
    ensurePolished();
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
    // Drawn for 800 x 600 and scaled to the window, which grows with a larger panel.
    p.scale(width() / 800.0, height() / 600.0);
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
    p.drawText(QRect(0, 200, 800, 80), Qt::AlignCenter, "Quorvel");
    f.setPointSize(16);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 290, 800, 40), Qt::AlignCenter, "Hyperbaric Control");
    f.setPointSize(11);
    p.setFont(f);
    p.drawText(QRect(0, 540, 800, 30), Qt::AlignCenter, "KMR Halcyra Software");
}

} // namespace quorvel::ui
