// kr508-board as a program: its options, the frames it counts good and bad, the codes it
// applies, register replies after its reply delay, and a serial device given with --tty.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "serialsupport.h"

#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000;

// The frames the program sends for these, as the stand-in's bridge received them.
QByteArray framesFor(const std::function<void(APP_Icd &)> &send)
{
    ch347sim_default();
    APP_Icd icd;
    icd.ICD_init();
    if (icd.icd_uart->Uart_enumDevice() == 0 || icd.icd_uart->Uart_openDevice(0) != 1)
        return {};
    send(icd);
    QByteArray written(int(ch347sim_uart_written(0, nullptr, 0)), '\0');
    ch347sim_uart_written(
        0, reinterpret_cast<unsigned char *>(written.data()), long(written.size()));
    icd.icd_uart->Uart_closeDevice();
    return written;
}

// Reads from fd until n bytes came or the wait ran out.
QByteArray readBytes(int fd, int n)
{
    QByteArray got;
    char buffer[512];
    while (got.size() < n) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, kWaitMs) <= 0)
            break;
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r <= 0)
            break;
        got.append(buffer, int(r));
    }
    return got;
}

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run runBoard(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KR508_BOARD_EXE), args);
    Run run;
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished(kWaitMs);
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

} // namespace

class BoardProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void goodAndBadFrames();
    void replyAfterItsDelay();
    void servesAGivenTty();
    void stopsWhileItsReplyLineIsFull_data();
    void stopsWhileItsReplyLineIsFull();
    void linkRefusesWhatIsNotALink_data();
    void linkRefusesWhatIsNotALink();
    void linkOfTwoBoards();
};

void BoardProgramTest::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage: kr508-board";
    // help2man makes the man page from these two.
    QTest::newRow("help lists --version") << QStringList { "--help" } << 0 << "  --version ";
    QTest::newRow("version") << QStringList { "--version" } << 0
                             << "kr508-board " EXPECTED_VERSION "\n";
    QTest::newRow("version, short")
        << QStringList { "-v" } << 0 << "kr508-board " EXPECTED_VERSION "\n";
    QTest::newRow("unknown option") << QStringList { "--bogus" } << 2 << "--bogus";
    QTest::newRow("delay missing") << QStringList { "--reply-delay" } << 2 << "--reply-delay";
    QTest::newRow("delay negative")
        << QStringList { "--reply-delay", "-1" } << 2 << "--reply-delay takes";
    QTest::newRow("delay not a number")
        << QStringList { "--reply-delay", "5ms" } << 2 << "--reply-delay takes";
    QTest::newRow("baud not offered") << QStringList { "--baud", "1200" } << 2 << "--baud takes";
    QTest::newRow("tty missing") << QStringList { "--tty", "/dev/kr508-no-such-tty" } << 1
                                 << QString::fromLocal8Bit(std::strerror(ENOENT));
}

void BoardProgramTest::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, said);
    const Run run = runBoard(args);
    QCOMPARE(run.status, status);
    QVERIFY2((run.out + run.err).contains(said), qPrintable(run.out + run.err));
}

void BoardProgramTest::goodAndBadFrames()
{
    const QByteArray good = framesFor([](APP_Icd &icd) {
        icd.ICD_setDacValue(0, 0, 1023);
        icd.ICD_setDacValue(15, 15, 7);
        icd.ICD_sendVolCmd(3, 0, 0); // different values
    });
    QCOMPARE(good.size(), 340);
    QByteArray bad = good;
    bad[100] = char(bad.at(100) ^ 0x01); // inside the DAC data: the CRC no longer fits

    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    DRV_Uart uart;
    // The board is a process of its own: on a loaded machine it may answer late.
    uart.Uart_setFirstByteWaitMs(kWaitMs);
    QCOMPARE(uart.Uart_openPort(board.path()), 1);
    // Noise first: the board hunts for the header.
    QByteArray stream = QByteArray("\x00\x9f\x11", 3) + bad + good;
    QVERIFY(uart.Uart_Write(stream) != 0);
    uart.Uart_closeDevice();

    const QString stats = board.stop();
    QCOMPARE(BoardProcess::frames(stats, true), 1);
    QCOMPARE(BoardProcess::frames(stats, false), 1);
    QVERIFY2(
        stats.contains(QLatin1String("last frame type 3 p0 0 p1 0 counter 1")), qPrintable(stats));
    const QVector<int> codes = BoardProcess::codes(stats);
    QCOMPARE(codes.size(), 256);
    QCOMPARE(codes.at(0), 1023);
    QCOMPARE(codes.at(255), 7);
    QCOMPARE(std::count(codes.begin(), codes.end(), 0), 254L);
}

void BoardProgramTest::replyAfterItsDelay()
{
    const QByteArray request = framesFor([](APP_Icd &icd) { icd.ICD_sendRegRead(1); });
    QCOMPARE(request.size(), 340);
    BoardProcess board({ "--reply-delay", "50" });
    QVERIFY(!board.path().isEmpty());
    DRV_Uart uart;
    // The board is a process of its own: on a loaded machine it may answer late.
    uart.Uart_setFirstByteWaitMs(kWaitMs);
    QCOMPARE(uart.Uart_openPort(board.path()), 1);
    QByteArray frame = request;
    QVERIFY(uart.Uart_Write(frame) != 0);
    QByteArray reply;
    QCOMPARE(uart.Uart_Read(reply), 1);
    QCOMPARE(reply.size(), 7);
    uart.Uart_closeDevice();
    QCOMPARE(BoardProcess::frames(board.stop(), true), 1);
}

void BoardProgramTest::servesAGivenTty()
{
    const QByteArray request = framesFor([](APP_Icd &icd) { icd.ICD_sendRegRead(2); });
    TestPty pty;
    QVERIFY(pty.isOpen());
    BoardProcess board({ "--tty", pty.slavePath() });
    QCOMPARE(board.path(), pty.slavePath());
    const termios line = pty.line();
    QCOMPARE(int(cfgetospeed(&line)), int(B115200));
    QVERIFY(!(line.c_lflag & (ECHO | ICANON)));
    // The test is the program's end of the line here.
    QCOMPARE(::write(pty.masterFd(), request.constData(), size_t(request.size())),
        ssize_t(request.size()));
    QCOMPARE(readBytes(pty.masterFd(), 7).size(), 7);
    QCOMPARE(BoardProcess::frames(board.stop(), true), 1);
}

void BoardProgramTest::stopsWhileItsReplyLineIsFull_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A client sends register reads and never reads the replies: once the line back is full the
// board waits for room, and a stop signal still ends it, with its statistics.
void BoardProgramTest::stopsWhileItsReplyLineIsFull()
{
    QFETCH(int, signal);
    const QByteArray request = framesFor([](APP_Icd &icd) { icd.ICD_sendRegRead(1); });
    QCOMPARE(request.size(), 340);
    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    const int fd = ::open(board.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios raw {};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    // Until the board stops taking requests: a few ten thousand bytes of replies fill a
    // pseudo-terminal, so far fewer than this many requests.
    constexpr int kMostRequests = 100000;
    int sent = 0;
    int offset = 0;
    for (; sent < kMostRequests; ++sent) {
        while (offset < request.size()) {
            pollfd p { fd, POLLOUT, 0 };
            if (::poll(&p, 1, 1000) <= 0)
                break;
            const ssize_t n
                = ::write(fd, request.constData() + offset, size_t(request.size() - offset));
            if (n > 0)
                offset += int(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        if (offset < request.size())
            break;
        offset = 0;
    }
    QVERIFY2(sent < kMostRequests, "the board never stopped taking requests");

    const QString stats = board.stop(signal);
    ::close(fd);
    QVERIFY(board.endedByItself());
    QCOMPARE(board.exitCode(), 0);
    QVERIFY2(BoardProcess::frames(stats, true) > 0, qPrintable(stats));
}

void BoardProgramTest::linkRefusesWhatIsNotALink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a regular file") << "file";
    QTest::newRow("a directory") << "directory";
}

// --link replaces nothing but a link: what is at the name stays, and the board does not start.
void BoardProgramTest::linkRefusesWhatIsNotALink()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("port"));
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("operator's notes\n");
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    const Run run = runBoard({ "--link", path });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(path + " is not a symbolic link"), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    const QFileInfo info(path);
    QVERIFY(!info.isSymLink());
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("operator's notes\n"));
    } else {
        QVERIFY(info.isDir());
    }
}

// Two boards started on one --link: the later one takes the name, and stopping the earlier one
// leaves it; a link left pointing nowhere is taken over.
void BoardProgramTest::linkOfTwoBoards()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("kr508"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));

    BoardProcess first({ "--link", link });
    QVERIFY(!first.path().isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.path());
    BoardProcess second({ "--link", link });
    QVERIFY(!second.path().isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.path());

    first.stop();
    QVERIFY(first.endedByItself());
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.path());
    second.stop();
    QVERIFY(second.endedByItself());
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList());
}

QTEST_GUILESS_MAIN(BoardProgramTest)
#include "tst_board.moc"
