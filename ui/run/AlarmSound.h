// The simulated board has no buzzer: the console plays a looping beep of its own instead. The
// beep is generated once into a small WAV file in the temporary folder.
#pragma once

#include <QObject>

class QSoundEffect;
class QTemporaryFile;

namespace quorvel::ui {

class AlarmSound : public QObject {
    Q_OBJECT
public:
    explicit AlarmSound(QObject* parent = nullptr);
    ~AlarmSound() override;

    // Loops the beep at a volume 0..65535; a beep already playing only changes its volume.
    void play(int volume);
    void stop();
    bool playing() const { return playing_; }
    int volume() const { return volume_; }

private:
    QTemporaryFile* file_ = nullptr;
    QSoundEffect* effect_ = nullptr;
    bool playing_ = false;
    int volume_ = 0;
};

} // namespace quorvel::ui
