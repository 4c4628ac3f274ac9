// The process-wide message handler. The functions run in the order declared: the instance is
// first created by concurrentFirstUse, and nothing is installed before messageBeforeInstall.
#include "loghandler.h"
#include "platform_clock.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
// Qt messages are sent through the process-wide LogHandler and followed to where they end up:
// standard error when no target is installed, the log_messageLogged signal when there is one.
// StderrCapture swaps file descriptor 2 to read the first, and signal spies or a queued pane show
// the second. The clock is replaced so that line prefixes are exact, and cleanup puts it back
// after each test. Handler and target are shared by all tests, so those that install a local pane
// remove it before they return.
#define dup _dup
#define dup2 _dup2
// As a plain macro this renames every later use of the word close in the file, member calls
// included.
#define close _close
#else
#include <unistd.h>
#endif

namespace {

// The date is arbitrary, as a formatted line shows only the time of day.
QDateTime at(int h, int m, int s, int ms)
{
    return QDateTime(QDate(2024, 1, 2), QTime(h, m, s, ms));
}

// Points file descriptor 2 at a temporary file until finish().
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        // Text still buffered in stderr belongs to the real standard error and is pushed out
        // before the descriptor changes.
        std::fflush(stderr);
        // Keeps a second descriptor for the real standard error, since dup2 on the next line
        // closes the one at 2.
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QByteArray finish()
    {
        restore();
        // Descriptor 2 shared its file offset with m_file, so after the writes the position is at
        // the end and reading from there would give nothing.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still points at the temporary file; later the text would go
        // to the real standard error and be missing from the capture.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        // Makes a second call do nothing, so the destructor is harmless after finish() and still
        // restores when a test returns early.
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestLogHandler : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void concurrentFirstUse();
    void formatLine_data();
    void formatLine();
    void messageBeforeInstall();
    void stderrWithoutPane();
    void paneAfterEventLoop();
    void installAgain();
    void fatalIsDeliveredAndReturns();
    void routineLinesApart();
};

void TestLogHandler::cleanup()
{
    platform::setClock({});
}

// Threads racing for the first instance all get one object.
void TestLogHandler::concurrentFirstUse()
{
    constexpr int kThreads = 8;
    std::atomic<bool> go { false };
    // Sized in advance, so each thread writes its own element and the vector never reallocates
    // under them.
    std::vector<LogHandler *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&go, &seen, i] {
            // Threads wait here until all have been started, which makes their first calls overlap
            // as closely as possible.
            while (!go.load())
                std::this_thread::yield();
            seen[size_t(i)] = LogHandler::log_instance();
        });
    go = true;
    // Joined before any check, because a failed check returns and destroying a running std::thread
    // ends the process.
    for (auto &t : threads)
        t.join();

    LogHandler *const instance = LogHandler::log_instance();
    QVERIFY(instance);
    QCOMPARE(LogHandler::log_instance(), instance);
    for (LogHandler *p : seen)
        QCOMPARE(p, instance);
    QVERIFY(!instance->logTarget);
    QVERIFY(!instance->parent());
}

void TestLogHandler::formatLine_data()
{
    // Held as int so that rows can carry values outside QtMsgType, such as 5 and -1, which give
    // empty brackets.
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("line");

    const QDateTime t = at(9, 5, 3, 42);
    QTest::newRow("debug") << int(QtDebugMsg) << t << "abc"
                           << "[09:05:03.042] [DEBUG] abc";
    QTest::newRow("warning") << int(QtWarningMsg) << t << "abc"
                             << "[09:05:03.042] [WARN] abc";
    QTest::newRow("critical") << int(QtCriticalMsg) << t << "abc"
                              << "[09:05:03.042] [ERROR] abc";
    // QtSystemMsg has the same value as QtCriticalMsg, so it cannot have a label of its own.
    QTest::newRow("system") << int(QtSystemMsg) << t << "abc"
                            << "[09:05:03.042] [ERROR] abc";
    QTest::newRow("fatal") << int(QtFatalMsg) << t << "abc"
                           << "[09:05:03.042] [FATAL] abc";
    QTest::newRow("info") << int(QtInfoMsg) << t << "abc"
                          << "[09:05:03.042] [INFO] abc";
    QTest::newRow("unknown type") << 5 << t << "abc"
                                  << "[09:05:03.042] [] abc";
    QTest::newRow("negative type") << -1 << t << "abc"
                                   << "[09:05:03.042] [] abc";
    QTest::newRow("end of day") << int(QtWarningMsg) << at(23, 59, 59, 999) << "x"
                                << "[23:59:59.999] [WARN] x";
    QTest::newRow("midnight") << int(QtDebugMsg) << at(0, 0, 0, 0) << "m"
                              << "[00:00:00.000] [DEBUG] m";
    // An invalid time leaves out the whole time bracket, not just its digits.
    QTest::newRow("no time") << int(QtDebugMsg) << QDateTime() << "n"
                             << "[DEBUG] n";
    // The offset is 5 h 45 min. The clock time is printed as it stands, 17:45; converted to UTC it
    // would read 12:00.
    QTest::newRow("fixed offset from UTC")
        << int(QtInfoMsg)
        << QDateTime(QDate(2024, 1, 2), QTime(17, 45, 0, 7), Qt::OffsetFromUTC, 5 * 3600 + 45 * 60)
        << "o"
        << "[17:45:00.007] [INFO] o";
    // Building the line by repeated arg() calls could replace these markers inside the message.
    QTest::newRow("placeholders kept") << int(QtDebugMsg) << t << "%1 %2 %3 100%"
                                       << "[09:05:03.042] [DEBUG] %1 %2 %3 100%";
    QTest::newRow("quotes and blanks kept") << int(QtDebugMsg) << t << "\" spaced \" "
                                            << "[09:05:03.042] [DEBUG] \" spaced \" ";
    QTest::newRow("empty text") << int(QtInfoMsg) << t << ""
                                << "[09:05:03.042] [INFO] ";
    QTest::newRow("UTF-8 text") << int(QtDebugMsg) << t << QString::fromUtf8("编号1")
                                << QString::fromUtf8("[09:05:03.042] [DEBUG] 编号1");
}

void TestLogHandler::formatLine()
{
    QFETCH(int, type);
    QFETCH(QDateTime, time);
    QFETCH(QString, msg);
    QFETCH(QString, line);
    QCOMPARE(LogHandler::log_formatLine(QtMsgType(type), time, msg), line);
}

// Qt's own handler is still in place: nothing reaches the pane.
void TestLogHandler::messageBeforeInstall()
{
    QPlainTextEdit pane;
    connect(LogHandler::log_instance(), &LogHandler::log_messageLogged, &pane,
        &QPlainTextEdit::appendPlainText, Qt::QueuedConnection);
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    qDebug("sent before the handler is installed");
    // The pane is connected through the queue, so without this it would be empty even if a line
    // had been emitted.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY(pane.toPlainText().isEmpty());
}

void TestLogHandler::stderrWithoutPane()
{
    LogHandler::log_install(nullptr);
    QVERIFY(!LogHandler::log_instance()->logTarget);
    platform::setClock([] { return at(9, 5, 3, 42); });
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);

    StderrCapture capture;
    qDebug("abc");
    // The percent signs come in through an argument, so they are past printf formatting and must
    // be printed unchanged.
    qWarning("%s", "100% %1");
    qDebug() << QString::fromUtf8("编号1");
    // Finished before the checks, so standard error is back in place when one of them fails.
    const QByteArray written = capture.finish();

    QCOMPARE(written,
        QByteArray("[09:05:03.042] [DEBUG] abc\n"
                   "[09:05:03.042] [WARN] 100% %1\n")
            + QString::fromUtf8("[09:05:03.042] [DEBUG] \"编号1\"\n").toUtf8());
    // Without a target a line goes to standard error alone and no signal is emitted.
    QCOMPARE(spy.count(), 0);
}

// Lines reach the pane through the queued connection only when the event loop runs, in the
// order sent, also from another thread; a line emitted before the connection is lost.
void TestLogHandler::paneAfterEventLoop()
{
    QPlainTextEdit pane;
    LogHandler::log_install(&pane);
    QCOMPARE(LogHandler::log_instance()->logTarget, &pane);
    platform::setClock([] { return at(12, 0, 1, 5); });

    // Emitted with no receiver connected, so nothing is queued for the pane and the line is absent
    // from the text below.
    qDebug("before the connection");
    const QMetaObject::Connection connection
        = connect(LogHandler::log_instance(), &LogHandler::log_messageLogged, &pane,
            &QPlainTextEdit::appendPlainText, Qt::QueuedConnection);
    qDebug("first");
    qWarning("second");
    qInfo("third");
    std::thread worker([] { qCritical("fourth, from a worker"); });
    // With the worker finished, its line is certain to be queued last.
    worker.join();
    QVERIFY(pane.toPlainText().isEmpty());

    QCoreApplication::processEvents();
    QCOMPARE(pane.toPlainText(),
        QStringLiteral("[12:00:01.005] [DEBUG] first\n"
                       "[12:00:01.005] [WARN] second\n"
                       "[12:00:01.005] [INFO] third\n"
                       "[12:00:01.005] [ERROR] fourth, from a worker"));
    disconnect(connection);
    LogHandler::log_install(nullptr);
}

// Installing again replaces the target and puts the handler back in place.
void TestLogHandler::installAgain()
{
    QPlainTextEdit first;
    QPlainTextEdit second;
    LogHandler::log_install(&first);
    // Puts Qt's default handler back, so the next log_install passes only if it registers the
    // handler again and does not stop at the existing instance.
    qInstallMessageHandler(nullptr);
    LogHandler::log_install(&second);
    QCOMPARE(LogHandler::log_instance()->logTarget, &second);

    platform::setClock([] { return at(8, 7, 6, 543); });
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    qDebug("again");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("[08:07:06.543] [DEBUG] again"));
    LogHandler::log_install(nullptr);
}

// The handler itself never ends the process.
void TestLogHandler::fatalIsDeliveredAndReturns()
{
    QPlainTextEdit pane;
    LogHandler::log_install(&pane);
    platform::setClock([] { return at(1, 2, 3, 4); });
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);

    // Called directly, because qFatal would abort the process once the handler returned.
    LogHandler::log_messageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("boom"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("[01:02:03.004] [FATAL] boom"));
    // The pane is a local object, so the handler is detached from it before it is destroyed.
    LogHandler::log_install(nullptr);
}

// Inside a routine scope, on its thread only, debug and info lines go to the pane apart;
// warnings and errors stay lines; the log file of the run keeps every one.
void TestLogHandler::routineLinesApart()
{
    QTemporaryDir dir;
    QVERIFY(LogHandler::log_openFile(dir.path()));
    QPlainTextEdit pane;
    LogHandler::log_install(&pane);
    platform::setClock([] { return at(12, 0, 1, 5); });
    QSignalSpy lines(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    QSignalSpy routine(LogHandler::log_instance(), &LogHandler::log_routineLogged);

    qDebug("before");
    {
        const LogHandler::Routine outer;
        {
            const LogHandler::Routine inner;
            qDebug("nested read");
        }
        qDebug("read");
        qInfo("sample");
        qWarning("read failed");
        std::thread worker([] { qDebug("another thread"); });
        worker.join();
    }
    qDebug("after");

    const auto texts = [](const QSignalSpy &spy) {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            out << args.at(0).toString().mid(15); // after the time
        return out;
    };
    QCOMPARE(
        texts(routine), QStringList({ "[DEBUG] nested read", "[DEBUG] read", "[INFO] sample" }));
    QCOMPARE(texts(lines),
        QStringList(
            { "[DEBUG] before", "[WARN] read failed", "[DEBUG] another thread", "[DEBUG] after" }));
    QFile file(LogHandler::log_filePath());
    LogHandler::log_closeFile();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().split('\n').size() - 1, 7);
    LogHandler::log_install(nullptr);
}

QTEST_MAIN(TestLogHandler)
#include "tst_log_handler.moc"
