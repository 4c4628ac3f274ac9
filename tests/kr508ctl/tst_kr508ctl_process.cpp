// The installed program as a user runs it: its version, and a sweep and a ramp stopped by a real
// Ctrl-C (SIGINT from outside) that closes the UART and keeps every frame it sent recorded.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/types.h>
#endif

namespace {

#ifndef _WIN32
// kr508ctl through the shell, so the test can give it a file-size limit or a pipe.
struct ShellRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ShellRun shell(const QString &dir, const QString &script, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), script, QStringLiteral(KR508CTL_PATH) } + args);
    ShellRun run;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(30000);
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// A recording of a 1024-frame sweep, and its journal, in dir: its decoding is some 300 KB.
bool recordSweep(const QString &dir, QString *file)
{
    const ShellRun sweep = shell(dir, QStringLiteral("exec \"$0\" \"$@\" > /dev/null"),
        { "sweep", "--from", "0", "--to", "1023", "--dwell", "0" });
    const QStringList files = QDir(dir).entryList({ QStringLiteral("*.txt") });
    if (sweep.status != 0 || files.size() != 1)
        return false;
    *file = files.first();
    return true;
}
#endif

} // namespace

class TestKr508ctlProcess : public QObject
{
    Q_OBJECT

private slots:
    void version();
    void secondProcessStartsFromTheRecordedCodes();
    void sweepStoppedByCtrlC();
    void rampStoppedByCtrlCInItsWait();
    void fileSizeLimitLosesTheRecordNotTheProgram();
    void sweepPastTheFileSizeLimitCountsTheFrameSent();
    void lostOutputIsAFileFailure_data();
    void lostOutputIsAFileFailure();
    void closedPipeStaysQuiet_data();
    void closedPipeStaysQuiet();
};

void TestKr508ctlProcess::version()
{
    QProcess p;
    p.start(QStringLiteral(KR508CTL_PATH), { QStringLiteral("--version") });
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()),
        QStringLiteral("kr508ctl %1\n").arg(QLatin1String(EXPECTED_VERSION)));
}

void TestKr508ctlProcess::sweepStoppedByCtrlC()
{
#ifdef _WIN32
    QSKIP("SIGINT from another process is a POSIX matter");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // 1024 frames 20 ms apart: far longer than it takes to see the first ones.
    p.start(QStringLiteral(KR508CTL_PATH),
        { QStringLiteral("sweep"), QStringLiteral("--from"), QStringLiteral("0"),
            QStringLiteral("--to"), QStringLiteral("1023"), QStringLiteral("--dwell"),
            QStringLiteral("20"), QStringLiteral("--json"), QStringLiteral("--verbose") });
    QVERIFY(p.waitForStarted(30000));
    QByteArray out;
    while (out.count('\n') < 3 && p.state() == QProcess::Running) {
        if (p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
    }
    QVERIFY2(out.count('\n') >= 3, out.constData());
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();

    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    const int sent = out.count('\n');
    QVERIFY(sent < 1024);
    QVERIFY2(err.contains(">>0#Close device"), err.constData());
    QVERIFY2(err.contains("stopped by Ctrl-C, the UART is closed; " + QByteArray::number(sent)
                 + " of 1024 frames sent"),
        err.constData());
    // The driver closes before the summary is written.
    QVERIFY(err.indexOf(">>0#Close device") < err.indexOf("stopped by Ctrl-C"));

    const QStringList files = QDir(dir.path()).entryList({ QStringLiteral("*.txt") });
    QCOMPARE(files.size(), 1);
    QFile file(dir.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), sent);
#endif
}

// A ramp whose frames are a minute apart: Ctrl-C in the wait after the first frame ends the
// program then, not a minute later, with that one whole frame written and recorded.
void TestKr508ctlProcess::rampStoppedByCtrlCInItsWait()
{
#ifdef _WIN32
    QSKIP("SIGINT from another process is a POSIX matter");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile map(dir.filePath(QStringLiteral("map.json")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(R"({"defaults": {"max_step": 50, "step_ms": 60000}})");
    map.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("KR508_CHANNELS"));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KR508CTL_PATH),
        { QStringLiteral("--channels"), QStringLiteral("map.json"), QStringLiteral("send"),
            QStringLiteral("--value"), QStringLiteral("500"), QStringLiteral("--command"),
            QStringLiteral("same") });
    QVERIFY(p.waitForStarted(30000));
    // The first frame is recorded at once; the second is due a minute later.
    const auto recorded = [&dir] {
        const QStringList files
            = QDir(dir.path())
                  .entryList(
                      { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files);
        if (files.size() != 1)
            return QByteArrayList();
        QFile f(dir.filePath(files.first()));
        if (!f.open(QIODevice::ReadOnly))
            return QByteArrayList();
        QByteArrayList frames;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.contains("tx data: "))
                frames << line;
        }
        return frames;
    };
    for (int i = 0; i < 1500 && recorded().isEmpty() && p.state() == QProcess::Running; ++i)
        p.waitForFinished(20);
    QCOMPARE(recorded().size(), 1);
    QCOMPARE(p.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    // Bounded far below the minute the ramp would wait for its next frame.
    QVERIFY2(p.waitForFinished(10000), "Ctrl-C waited for the next frame of the ramp");
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(err.contains("stopped after frame 1 of 10; the board holds channels 1-256 at 50"),
        err.constData());
    const QByteArrayList frames = recorded();
    QCOMPARE(frames.size(), 1);
    // The whole frame, 340 bytes, channel 1 at 50 in the first 10 bits of its data area.
    const QByteArray frame
        = QByteArray::fromHex(frames.first().mid(frames.first().indexOf("tx data: ") + 9));
    QCOMPARE(frame.size(), 340);
    QCOMPARE((uint8_t(frame.at(17)) << 2) | (uint8_t(frame.at(18)) >> 6), 50);
#endif
}

// Past the file-size limit a write fails instead of the signal ending the program: the frame is
// sent, the lost record is reported, and the program ends on its own with a file failure.
void TestKr508ctlProcess::fileSizeLimitLosesTheRecordNotTheProgram()
{
#ifdef _WIN32
    QSKIP("the file-size limit and its signal are a POSIX matter");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // 512 bytes: less than one record line of a frame (the frame's 340 bytes alone are 680
    // hex digits).
    p.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"),
            QStringLiteral("ulimit -f 1 && exec \"$0\" send --value 512 --command same"),
            QStringLiteral(KR508CTL_PATH) });
    QVERIFY(p.waitForFinished(30000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("not written to the recording file"), err.constData());
    QVERIFY2(err.contains("frame 1 was sent but could not be written to the recording file"),
        err.constData());
#endif
}

// The sweep's summary counts the frame whose record was lost: it was sent, as its message says.
void TestKr508ctlProcess::sweepPastTheFileSizeLimitCountsTheFrameSent()
{
#ifdef _WIN32
    QSKIP("the file-size limit and its signal are a POSIX matter");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ShellRun run = shell(dir.path(), QStringLiteral("ulimit -f 1 && exec \"$0\" \"$@\""),
        { "sweep", "--from", "0", "--to", "3", "--dwell", "0" });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("frame 1 was sent but could not be written to the recording file"),
        run.err.constData());
    QVERIFY2(run.err.contains("; 1 of 4 frames sent"), run.err.constData());
#endif
}

// Output that could not be written (a full disk, a file-size limit) is a file failure: the
// reason on standard error and exit status 1, not a cut file behind a success.
void TestKr508ctlProcess::lostOutputIsAFileFailure_data()
{
    QTest::addColumn<QStringList>("args"); // "REC" stands for the recording's name
    QTest::addColumn<bool>("limit"); // a file-size limit of 4 KB, else /dev/full

    QTest::newRow("decode --json, full disk") << QStringList { "decode", "--json", "REC" } << false;
    QTest::newRow("decode --json, past a file-size limit")
        << QStringList { "decode", "--json", "REC" } << true;
    QTest::newRow("decode, past a file-size limit") << QStringList { "decode", "REC" } << true;
    QTest::newRow("send --json, full disk") << QStringList { "send", "--json" } << false;
    QTest::newRow("sweep --json, full disk")
        << QStringList { "sweep", "--from", "0", "--to", "3", "--dwell", "0", "--json" } << false;
    QTest::newRow("list, full disk") << QStringList { "list" } << false;
    QTest::newRow("--version, full disk") << QStringList { "--version" } << false;
}

void TestKr508ctlProcess::lostOutputIsAFileFailure()
{
#ifdef _WIN32
    QSKIP("/dev/full and the file-size limit are a POSIX matter");
#else
    QFETCH(QStringList, args);
    QFETCH(bool, limit);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString recording;
    QVERIFY(recordSweep(dir.path(), &recording));
    args.replaceInStrings(QStringLiteral("REC"), recording);

    const ShellRun run = shell(dir.path(),
        limit ? QStringLiteral("ulimit -f 8 && exec \"$0\" \"$@\" > out.txt")
              : QStringLiteral("exec \"$0\" \"$@\" > /dev/full"),
        args);
    QCOMPARE(run.status, 1);
    const QByteArray reason = std::strerror(limit ? EFBIG : ENOSPC);
    QVERIFY2(run.err.contains("kr508ctl: standard output could not be written: " + reason + "\n"),
        run.err.constData());
#endif
}

// `| head` closes the pipe early: quiet, whether the pipe's signal ends the program or is
// ignored and the write fails with EPIPE.
void TestKr508ctlProcess::closedPipeStaysQuiet_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("SIGPIPE") << "\"$0\" \"$@\" | head -n 1";
    QTest::newRow("SIGPIPE ignored") << "trap '' PIPE; \"$0\" \"$@\" | head -n 1";
}

void TestKr508ctlProcess::closedPipeStaysQuiet()
{
#ifdef _WIN32
    QSKIP("a shell pipe to head is a POSIX matter");
#else
    QFETCH(QString, script);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString recording;
    QVERIFY(recordSweep(dir.path(), &recording));
    const ShellRun run = shell(dir.path(), script, { "decode", "--json", recording });
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY2(run.out.startsWith("{") && run.out.contains("\"line\":1"), run.out.constData());
#endif
}

// Under a map of max_step 50, one process ramps the board from 0 to 500 in ten frames; the next
// process, a stand-in board of its own at power-on, starts from the 500 its predecessor
// recorded; a value above a channel's max writes nothing.
void TestKr508ctlProcess::secondProcessStartsFromTheRecordedCodes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile map(dir.filePath(QStringLiteral("map.json")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(R"({"defaults": {"max_step": 50}, "channels": {"17": {"max": 800}}})");
    map.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("KR508_CHANNELS"));
    const auto send = [&](const QString &value, QByteArray *err) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KR508CTL_PATH),
            { QStringLiteral("--channels"), QStringLiteral("map.json"), QStringLiteral("send"),
                QStringLiteral("--value"), value, QStringLiteral("--command"),
                QStringLiteral("same") });
        if (!p.waitForFinished(30000))
            return -1;
        *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // Channel 1's code in every frame recorded so far: the first 10 bits of the data area.
    const auto recorded = [&] {
        QList<int> codes;
        const QStringList names
            = QDir(dir.path())
                  .entryList({ QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files,
                      QDir::Name);
        for (const QString &name : names) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            for (const QByteArray &line : f.readAll().split('\n')) {
                const int at = line.indexOf("tx data: ");
                if (at < 0)
                    continue;
                const QByteArray frame = QByteArray::fromHex(line.mid(at + 9));
                codes << ((uint8_t(frame.at(17)) << 2) | (uint8_t(frame.at(18)) >> 6));
            }
        }
        return codes;
    };
    QByteArray err;
    QCOMPARE(send(QStringLiteral("500"), &err), 0);
    QCOMPARE(recorded(), QList<int>({ 50, 100, 150, 200, 250, 300, 350, 400, 450, 500 }));
    QCOMPARE(send(QStringLiteral("400"), &err), 0);
    QCOMPARE(recorded().mid(10), QList<int>({ 450, 400 }));
    QCOMPARE(send(QStringLiteral("801"), &err), 2);
    QVERIFY2(err.contains("channel 17: 801 above its max 800"), err.constData());
    QCOMPARE(recorded().size(), 12);
}

QTEST_GUILESS_MAIN(TestKr508ctlProcess)
#include "tst_kr508ctl_process.moc"
