// The installed program as a user runs it: its version, and a sweep stopped by a real Ctrl-C
// (SIGINT from outside) that closes the UART and keeps every frame it sent recorded.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <csignal>
#include <sys/types.h>
#endif

class TestKr508ctlProcess : public QObject
{
    Q_OBJECT

private slots:
    void version();
    void sweepStoppedByCtrlC();
    void fileSizeLimitLosesTheRecordNotTheProgram();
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

QTEST_GUILESS_MAIN(TestKr508ctlProcess)
#include "tst_kr508ctl_process.moc"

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
