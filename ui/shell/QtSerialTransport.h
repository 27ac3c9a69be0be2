// The remote-monitor link's serial line over Qt's serial port: bytes arrive on the user-interface
// thread and go straight to the link.
#pragma once

#include "io/SerialTransport.h"

#include <QObject>
#include <QSerialPort>

#include <functional>
#include <string_view>

namespace quorvel::ui {

class QtSerialTransport : public QObject, public io::SerialTransport {
    Q_OBJECT
public:
    // `portName` as the system names it ("ttyS0", "ttyUSB0" or a full path).
    explicit QtSerialTransport(const QString& portName, QObject* parent = nullptr);

    // Configuration key ComPort n (COM1, COM2, ...) as the system's serial port ttyS<n-1>.
    static QString PortNameForComPort(int comPort);

    void setReceiver(std::function<void(std::string_view)> receiver) {
        receiver_ = std::move(receiver);
    }

    bool open() override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    bool send(std::string_view bytes) override;

private:
    QSerialPort port_;
    std::function<void(std::string_view)> receiver_;
};

} // namespace quorvel::ui
