/*
 * Wraps a QSerialPort set to 9600 baud, 8 data bits, no parity, one stop bit and no flow control;
 * the port only opens when open() is called. On readyRead the incoming bytes are read whole and
 * handed to the receiver given by setReceiver.
 */
#include "ui/shell/QtSerialTransport.h"

namespace quorvel::ui {

QtSerialTransport::QtSerialTransport(const QString& portName, QObject* parent)
    : QObject(parent), port_(portName) {
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        // The view passed on points into this local array and is valid only during the receiver
        // call; with no receiver set, the bytes are dropped.
        const QByteArray bytes = port_.readAll();
        if (receiver_ && !bytes.isEmpty())
            receiver_(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    });
}

QString QtSerialTransport::PortNameForComPort(int comPort) {
    // COM3 gives ttyS2; zero or a negative number gives ttyS0.
    return QString("ttyS%1").arg(comPort > 0 ? comPort - 1 : 0);
}

bool QtSerialTransport::open() {
    // An already open port counts as success and is not opened a second time.
    return port_.isOpen() || port_.open(QIODevice::ReadWrite);
}

void QtSerialTransport::close() {
    if (port_.isOpen())
        port_.close();
}

bool QtSerialTransport::send(std::string_view bytes) {
    if (!port_.isOpen())
        return false;
    // The answers are a byte or two: written out at once rather than on the next event loop turn.
    const bool queued = port_.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                        static_cast<qint64>(bytes.size());
    return queued && port_.flush();
}

} // namespace quorvel::ui
