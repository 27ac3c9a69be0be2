/*
 * Builds the modal About dialog from a painted picture, a version label, a hidden demo-mode
 * warning and a Close button that accepts the dialog. The picture is painted into a pixmap rather
 * than set as label text, so a language switch cannot reach it. The version label is kept out of
 * translation, and the finished window is translated into the current language last.
 */
#include "ui/shell/TF_AboutForm.h"
#include "ui/shell/LanguageChange.h"

#include "ui/shell/TouchStyle.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

QPixmap aboutPicture(QSize size) {
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x1d, 0x3a, 0x5f));
    g.setColorAt(1, QColor(0x4b, 0x7f, 0xb0));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    // Each line is centred in a shifted rectangle: on the 220-pixel-high picture the title centres
    // in rows 0 to 180, around row 90, and the subtitle in rows 50 to 220, around row 135.
    p.drawText(pm.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, "Quorvel");
    f.setPointSize(13);
    f.setBold(false);
    p.setFont(f);
    p.drawText(pm.rect().adjusted(0, 50, 0, 0), Qt::AlignCenter, "Hyperbaric Control");
    return pm;
}

} // namespace

QString TF_AboutForm::VersionText() {
    return QString::asprintf("v%d.%d.%d.%d", QUORVEL_VERSION_MAJOR, QUORVEL_VERSION_MINOR,
                             QUORVEL_VERSION_RELEASE, QUORVEL_VERSION_BUILD);
}

TF_AboutForm::TF_AboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("F_AboutForm");
    setWindowTitle("About");
    setModal(true);
    DrawOwnFrame(this);

    auto* picture = new QLabel(this);
    picture->setObjectName("img_About");
    picture->setPixmap(aboutPicture(QSize(440, 220)));
    lbl_Version = new QLabel(VersionText(), this);
    lbl_Version->setObjectName("lbl_Version");
    lbl_Version->setAlignment(Qt::AlignCenter);
    SetPointSize(lbl_Version, kTouchFontPoint, true);
    lbl_Demo = new QLabel("DEMO MODE: simulated I/O board, no chamber connected", this);
    lbl_Demo->setObjectName("lbl_Demo");
    lbl_Demo->setAlignment(Qt::AlignCenter);
    lbl_Demo->setWordWrap(true);
    lbl_Demo->setStyleSheet("color: #b00000;");
    SetPointSize(lbl_Demo, kTouchFontPoint, true);
    lbl_Demo->hide();
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(lbl_Version);
    layout->addWidget(lbl_Demo);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    // Marked before TranslateNewWindow so the version string is never looked up as English text;
    // the demo warning is not marked, so it is translated.
    KeepUntranslated(lbl_Version);
    TranslateNewWindow(this);
}

void TF_AboutForm::setDemoMode(bool demo) {
    lbl_Demo->setVisible(demo);
}

} // namespace quorvel::ui
