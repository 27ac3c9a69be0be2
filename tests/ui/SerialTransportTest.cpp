#include "UiTestSupport.h"
#include "ui/shell/QtSerialTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace quorvel::ui {
namespace {

// The link's serial line over a pseudo-terminal: bytes from the peer reach the receiver on the
// user-interface thread, answers reach the peer, and nothing is sent on a closed port.
TEST(QtSerialTransportTest, BytesBothWaysOverAPseudoTerminal) {
    test::UiFixture fixture;
    int peer = -1, device = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&peer, &device, name, nullptr, nullptr), 0);
    QtSerialTransport port(QString::fromLocal8Bit(name));
    std::string received;
    port.setReceiver([&received](std::string_view bytes) { received.append(bytes); });
    EXPECT_FALSE(port.send("x"));
    ASSERT_TRUE(port.open());

    ASSERT_EQ(::write(peer,
                      "\x05\x02"
                      "ABC",
                      5),
              5);
    QElapsedTimer t;
    t.start();
    while (received.size() < 5 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received, "\x05\x02"
                        "ABC");

    ASSERT_TRUE(port.send("\x06"));
    char answer[4] = {};
    pollfd wait{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 3000), 1);
    ASSERT_EQ(::read(peer, answer, sizeof answer), 1);
    EXPECT_EQ(answer[0], '\x06');
    port.close();
    EXPECT_FALSE(port.isOpen());
    ::close(peer);
    ::close(device);
}

TEST(QtSerialTransportTest, ComPortNumbersNameTheSystemsPorts) {
    EXPECT_EQ(QtSerialTransport::PortNameForComPort(1), "ttyS0");
    EXPECT_EQ(QtSerialTransport::PortNameForComPort(4), "ttyS3");
}

} // namespace
} // namespace quorvel::ui
