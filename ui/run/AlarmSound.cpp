#include "ui/run/AlarmSound.h"

#include <QDir>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quorvel::ui {

namespace {

// 880 Hz for a quarter second, then a quarter second of silence: one loop of the alarm.
QByteArray beepWav() {
    constexpr int rate = 22050;
    constexpr int samples = rate / 2;
    QByteArray data;
    data.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        double v = 0;
        if (i < rate / 4) {
            // Soft edges keep the loop free of clicks.
            // NOLINTNEXTLINE(bugprone-integer-division): the beep lasts a whole quarter rate
            const double edge = std::min({1.0, i / 200.0, (rate / 4 - i) / 200.0});
            v = edge * 0.6 * std::sin(2 * std::numbers::pi * 880.0 * i / rate);
        }
        const auto s = static_cast<std::int16_t>(v * 32767);
        data.append(static_cast<char>(s & 0xff));
        data.append(static_cast<char>((s >> 8) & 0xff));
    }
    QByteArray wav;
    auto u32 = [&wav](std::uint32_t x) {
        for (int i = 0; i < 4; ++i)
            wav.append(static_cast<char>((x >> (8 * i)) & 0xff));
    };
    auto u16 = [&wav](std::uint16_t x) {
        wav.append(static_cast<char>(x & 0xff));
        wav.append(static_cast<char>(x >> 8));
    };
    wav.append("RIFF");
    u32(36 + static_cast<std::uint32_t>(data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(static_cast<std::uint32_t>(data.size()));
    wav.append(data);
    return wav;
}

} // namespace

AlarmSound::AlarmSound(QObject* parent) : QObject(parent) {}

AlarmSound::~AlarmSound() = default;

void AlarmSound::play(int volume) {
    volume_ = volume;
    if (!effect_) {
        // A private file of our own (created exclusively), removed when the console ends.
        file_ = new QTemporaryFile(QDir::temp().filePath("quorvel-alarm-XXXXXX.wav"), this);
        if (file_->open()) {
            file_->write(beepWav());
            file_->flush();
        }
        effect_ = new QSoundEffect(this);
        effect_->setSource(QUrl::fromLocalFile(file_->fileName()));
        effect_->setLoopCount(QSoundEffect::Infinite);
    }
    effect_->setVolume(static_cast<float>(std::clamp(volume, 0, 65535)) / 65535.0f);
    if (!playing_) {
        playing_ = true;
        effect_->play();
    }
}

void AlarmSound::stop() {
    if (!playing_)
        return;
    playing_ = false;
    if (effect_)
        effect_->stop();
}

} // namespace quorvel::ui
