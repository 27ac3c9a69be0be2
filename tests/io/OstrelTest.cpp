// The remote monitor link: the control-character protocol, the record decoder and the run-file
// writer, first through an in-memory transport and then over a real pseudo-terminal pair.
#include "io/Ostrel.h"
#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Units.h"
#include "io/OstrelHost.h"
#include "io/PosixSerialPort.h"
#include "io/SerialTransport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The process environment is handed to posix_spawnp below, so socat starts with the same
// environment as the test.
extern char** environ;

namespace quorvel::io {
namespace {

// These are local copies of the protocol's control characters. Test input can then be built as STX
// + record() + ETX, or as std::string(1, c) for a lone byte.
constexpr char STX = T_Ostrel::STX, ETX = T_Ostrel::ETX, ENQ = T_Ostrel::ENQ, ACK = T_Ostrel::ACK,
               SI = T_Ostrel::SI, EOT = T_Ostrel::EOT;

// A record as the monitor sends it: fields at their fixed positions, blanks between them.
std::string record(const std::string& v6 = "365", const std::string& v1 = "120") {
    // With the default arguments the record is 16 + 3 + 16 + 3 + 1 + 24 + 1 = 64 characters. The
    // first test asserts that this equals kRecordLength. Each argument must stay three characters
    // long, or every later field shifts off its fixed position.
    std::string r = "20240501 140309 " + v1 + " 80 072 098 016 " + v6 + " ";
    // d % 10 gives the twelve one-digit fields 1 to 9, then 0, 1 and 2. The run file shows them in
    // that order in kWritten.
    for (int d = 1; d <= 12; ++d)
        r += std::to_string(d % 10) + " ";
    // This final character is not among the fields that kWritten shows in the run file.
    r += "x";
    return r;
}

// The host supplies the values written after the decoded fields: pressure 5.0 in psi and 754
// elapsed seconds, the last two lines of kWritten.
struct FakeHost final : OstrelHost {
    double psi = 5.0;
    PressureScale scale = kPsi;
    std::int64_t elapsed = 754;
    // Gets one entry per written record, holding the clock time the link passed along. Tests use
    // it both to count records and to check which time was used.
    std::vector<DateTime> received;
    double ChamberPressurePsi() override { return psi; }
    PressureScale DisplayUnit() override { return scale; }
    std::int64_t ElapsedSeconds() override { return elapsed; }
    void RecordReceived(const DateTime& when) override { received.push_back(when); }
};

// Everything the link answers is appended to sent, so each step can compare its exact reply bytes.
struct Recorder final : SerialTransport {
    std::string sent;
    bool opened = false;
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }
    bool send(std::string_view bytes) override {
        sent.append(bytes);
        return true;
    }
};

// This is the run-file text of one default record. The stamp "20240501 140309" becomes "2024-05-01
// 14:03:09", "072" loses its leading zero, "365" is written as 36.5, and each value ends in CRLF.
const std::string kWritten = "2024-05-01 14:03:09\r\n120\r\n80\r\n72\r\n98\r\n16\r\n36.5\r\n"
                             "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n0\r\n1\r\n2\r\n"
                             "5.0\r\n754\r\n";

class Link : public ::testing::Test {
protected:
    // The clock stands one second after the record's own stamp. That lets the test tell the
    // reception time (second 10) apart from the record time (second 9).
    Link() : clock(DateTime{2024, 5, 1, 14, 3, 10, 0}), link(port, host, clock) {
        file = realFileSystem().openAppend(dir.file(T_Ostrel::kRunFileName), true);
        link.AttachRunFile(file.get());
    }
    // sync first, so everything the link appended is on disk before the file is read back.
    std::string runFile() {
        file->sync();
        return dir.read(T_Ostrel::kRunFileName);
    }
    test::TempDir dir;
    ManualClock clock;
    Recorder port;
    FakeHost host;
    // The link is declared after port, host and clock, which its constructor receives. Those
    // members are therefore built before it and destroyed after it.
    T_Ostrel link;
    std::unique_ptr<AppendFile> file;
};

// Each step feeds one chunk and compares only that chunk's reply, while the written count
// accumulates. A record short by one character, or with no STX before it, gets SI. In the last
// step the ENQ is answered at once and the finished record adds a second ACK.
TEST_F(Link, AnswersControlCharactersAndWritesGoodRecords) {
    ASSERT_EQ(record().size(), T_Ostrel::kRecordLength);
    const struct {
        std::string in;
        std::string answer;
        std::size_t written;
    } steps[] = {
        {std::string(1, ENQ), std::string(1, ACK), 0},
        {std::string(1, EOT) + std::string(1, ACK), "", 0},
        {STX + record() + ETX, std::string(1, ACK), 1},
        {std::string(1, ETX), std::string(1, SI), 1}, // a second ETX is not the record again
        {STX + record().substr(1) + ETX, std::string(1, SI), 1},
        {record() + ETX, std::string(1, SI), 1}, // no STX before it
        {"noise" + (STX + record().substr(0, 20)) + ENQ + record().substr(20) + ETX,
         std::string(1, ACK) + ACK, 2}, // ENQ answered in the middle of a record
    };
    for (const auto& s : steps) {
        // The reply buffer is cleared per step; otherwise earlier answers would precede this
        // step's.
        port.sent.clear();
        link.Receive(s.in);
        EXPECT_EQ(port.sent, s.answer);
        EXPECT_EQ(link.RecordsWritten(), s.written);
    }
    // The two good records are identical, so the run file holds kWritten twice.
    EXPECT_EQ(runFile(), kWritten + kWritten);
    ASSERT_EQ(host.received.size(), 2u);
    // Second 10 comes from the clock, not the record's 09.
    EXPECT_EQ(host.received[0].second, 10);
}

// Each bad record is framed correctly and has the right length, so the frame is acknowledged. Only
// decoding fails: an embedded letter, exponent notation, an inner blank, and a lone point.
TEST_F(Link, ARecordWithANonNumericFieldIsAcknowledgedButNotWritten) {
    for (const std::string& bad :
         {record("3x5"), record("1e2"), record("365", "1 2"), record(" . ")}) {
        port.sent.clear();
        link.Receive(STX + bad + ETX);
        EXPECT_EQ(port.sent, std::string(1, ACK));
        EXPECT_EQ(link.RecordsWritten(), 0u) << bad;
    }
    EXPECT_TRUE(host.received.empty()) << "the reception time keeps its previous text";
    EXPECT_EQ(runFile(), "");

    // A leading blank and a leading minus still count as a valid number.
    link.Receive(STX + record(" 36", "-12") + ETX); // blanks and a sign are decimal text
    EXPECT_EQ(link.RecordsWritten(), 1u);
    EXPECT_NE(runFile().find("\r\n-12\r\n"), std::string::npos);
}

TEST_F(Link, ARecordWithAnImpossibleMomentOrADoubleSignIsNotWritten) {
    // Date and time are the first 15 characters ("yyyymmdd hhnnss").
    auto stamped = [](const std::string& stamp, const std::string& v1 = "120") {
        // Replaces the 15-character stamp and keeps the rest from index 15, so the length still
        // equals kRecordLength.
        return stamp + record("365", v1).substr(15);
    };
    // Covered here: month 13, 30 February, 29 February in the non-leap year 2023, day 0, hour 24,
    // 99:99:99, year 0, a negative minute, and two signs in one field.
    const std::string bad[] = {
        stamped("2024-101 140309"), // month -1
        stamped("20241301 140309"),
        stamped("20240230 120000"),
        stamped("20230229 120000"),
        stamped("20240500 120000"),
        stamped("20240501 240000"),
        stamped("20240501 999999"),
        stamped("00000501 120000"),
        stamped("20240501 12-100"),
        stamped("20240501 140309", "+-1"),
        stamped("20240501 140309", "-+1"),
        record("+-5"),
    };
    for (const std::string& r : bad) {
        ASSERT_EQ(r.size(), T_Ostrel::kRecordLength) << r;
        // DecodeRecord is called directly, and the same bytes are also passed through Receive to
        // confirm nothing is written.
        EXPECT_FALSE(T_Ostrel::DecodeRecord(r)) << r;
        link.Receive(STX + r + ETX);
    }
    EXPECT_EQ(link.RecordsWritten(), 0u);
    EXPECT_EQ(runFile(), "");

    // 2024 and 2000 are leap years, so 29 February decodes. A blank before a sign and a plus sign
    // followed by a zero are also accepted.
    for (const std::string& good : {stamped("20240229 235959"), stamped("20000229 000000"),
                                    stamped("20240501 140309", " -1"), record("+05")})
        EXPECT_TRUE(T_Ostrel::DecodeRecord(good)) << good;
}

TEST_F(Link, AStreamWithoutStartOfTextCannotGrowTheBuffer) {
    // This is one mebibyte containing no STX at all.
    const std::string garbage(1 << 20, 'z');
    link.Receive(garbage);
    // Bytes outside a frame are not kept beyond one record plus one.
    EXPECT_LE(link.BufferedBytes(), T_Ostrel::kRecordLength + 1);
    // A frame body longer than a record must not grow the buffer either.
    link.Receive(STX + std::string(100, '1'));
    EXPECT_LE(link.BufferedBytes(), T_Ostrel::kRecordLength + 1);
    port.sent.clear();
    // The ETX closes an overlong frame, which is refused with SI.
    link.Receive(std::string(1, ETX));
    EXPECT_EQ(port.sent, std::string(1, SI));
}

TEST(OstrelRecord, PressureIsWrittenInTheDisplayUnitWithItsDecimals) {
    T_Ostrel::Record r;
    r.v6 = 37;
    // The arguments are the record, the pressure in psi, the display unit, and the elapsed
    // seconds.
    const std::string psi = T_Ostrel::FormatRecord(r, 5.0, kPsi, 9);
    EXPECT_NE(psi.find("\r\n37\r\n"), std::string::npos);
    EXPECT_NE(psi.find("\r\n5.0\r\n9\r\n"), std::string::npos);
    // 14.696 psi is written as 2.00: kAta uses two decimals where kPsi uses one.
    const std::string ata = T_Ostrel::FormatRecord(r, 14.696, kAta, 9);
    EXPECT_NE(ata.find("\r\n2.00\r\n9\r\n"), std::string::npos);
    // There are 21 line feeds: the date, five fields, v6, twelve digits, pressure and elapsed
    // time.
    EXPECT_EQ(std::count(psi.begin(), psi.end(), '\n'), 21);
}

// ---- over a pseudo-terminal pair made by socat

class PtyPair {
public:
    // socat creates two raw pseudo-terminals without echo and exposes them as links at a and b.
    // Bytes written to one come out of the other.
    explicit PtyPair(const std::string& folder) : a(folder + "/a"), b(folder + "/b") {
        const std::string left = "pty,raw,echo=0,link=" + a;
        const std::string right = "pty,raw,echo=0,link=" + b;
        char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(left.c_str()),
                        const_cast<char*>(right.c_str()), nullptr};
        // If the spawn fails, pid_ is -1, so ready() is false and the test skips.
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        // Waits up to 500 × 10 ms for socat to create both links.
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            if (std::filesystem::exists(a) && std::filesystem::exists(b))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Stops socat and reaps it, so no child process outlives the test.
    ~PtyPair() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const {
        return pid_ > 0 && std::filesystem::exists(a) && std::filesystem::exists(b);
    }
    const std::string a, b;

private:
    pid_t pid_ = -1;
};

TEST(OstrelSerial, APeerOnAPseudoTerminalGetsItsAnswers) {
    test::TempDir dir;
    PtyPair pty(dir.path());
    if (!pty.ready())
        GTEST_SKIP() << "socat is not available";

    // console is the link's side and peer plays the monitor.
    PosixSerialPort console(pty.a);
    PosixSerialPort peer(pty.b);
    FakeHost host;
    ManualClock clock;
    T_Ostrel link(console, host, clock);
    auto file = realFileSystem().openAppend(dir.file(T_Ostrel::kRunFileName), true);
    link.AttachRunFile(file.get());
    link.OpenLink();
    ASSERT_TRUE(console.isOpen());
    ASSERT_TRUE(peer.open());

    // Sends bytes from the peer, lets the console side answer, returns what the peer reads.
    auto exchange = [&](const std::string& bytes, std::size_t answers) {
        peer.send(bytes);
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < answers && std::chrono::steady_clock::now() < until) {
            link.Receive(console.read(20));
            got += peer.read(5);
        }
        return got;
    };
    EXPECT_EQ(exchange(std::string(1, ENQ), 1), std::string(1, ACK));
    EXPECT_EQ(exchange(STX + record() + ETX, 1), std::string(1, ACK));
    // Bytes outside any frame, then an ETX, draw SI.
    EXPECT_EQ(exchange("\x7f\xff garbage" + std::string(1, ETX), 1), std::string(1, SI));
    // A record split over several writes, with an enquiry in between.
    const std::string r = record("001");
    // The first 30 record bytes are sent without pumping, so the link sees the record in separate
    // pieces.
    peer.send(std::string(1, STX) + r.substr(0, 30));
    EXPECT_EQ(exchange(std::string(1, ENQ) + r.substr(30) + ETX, 2), std::string(2, ACK));
    link.CloseLink();
    EXPECT_FALSE(console.isOpen());

    file->sync();
    const std::string written = dir.read(T_Ostrel::kRunFileName);
    EXPECT_EQ(written.substr(0, kWritten.size()), kWritten);
    // "001" is written as 0.1.
    EXPECT_NE(written.find("\r\n0.1\r\n"), std::string::npos);
    EXPECT_EQ(link.RecordsWritten(), 2u);
}

TEST(OstrelSerial, AFloodIsReadInBoundedPieces) {
    test::TempDir dir;
    PtyPair pty(dir.path());
    if (!pty.ready())
        GTEST_SKIP() << "socat is not available";
    PosixSerialPort console(pty.a);
    PosixSerialPort peer(pty.b);
    ASSERT_TRUE(console.open());
    ASSERT_TRUE(peer.open());
    const std::string flood(5 * PosixSerialPort::kMaxReadBytes, 'z');
    // The send runs on its own thread so the loop below can drain the terminal while the send is
    // still in progress.
    std::thread sender([&] { peer.send(flood); });
    std::size_t total = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (total < flood.size() && std::chrono::steady_clock::now() < until) {
        const std::string got = console.read(50);
        // No single read may return more than kMaxReadBytes.
        EXPECT_LE(got.size(), PosixSerialPort::kMaxReadBytes);
        total += got.size();
    }
    sender.join();
    EXPECT_EQ(total, flood.size());
}

} // namespace
} // namespace quorvel::io
