// The log file of the run and the bounded log pane.
#include "loghandler.h"
#include "logpane.h"
#include "platform_clock.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <thread>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The tests pin the clock to one instant, so that file names, line prefixes and the age of old
// files come out as fixed text. One group opens a log file through LogHandler, sends Qt messages
// and reads the file back, or offers a folder or name that cannot be used. The other feeds a
// LogPane line by line, as one burst or through a queued signal, and checks which lines survive
// its cap. init and cleanup frame each test, because the handler, its open file and the clock are
// shared by the whole process.
const QDateTime kStart(QDate(2024, 1, 2), QTime(3, 4, 5, 678));

// A file that cannot be opened gives the text "<missing>", which a failed comparison then shows,
// instead of looking like an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One entry per text block. An empty document still has one block, so a cleared pane gives a
// single empty string, not an empty list.
QStringList paneLines(const QPlainTextEdit &pane)
{
    QStringList lines;
    for (QTextBlock b = pane.document()->firstBlock(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// The pane holds kept after the notice of dropped lines (none when nothing was dropped), and
// no more than cap lines.
void expectPane(
    const QPlainTextEdit &pane, const LogPane &log, int cap, int dropped, const QStringList &kept)
{
    QStringList expected = kept;
    // These panes run with no log file open, so the notice is built with an empty path.
    if (dropped > 0)
        expected.prepend(LogPane::log_dropNotice(dropped, QString()));
    // A failed check returns from this helper only, not from the test, so callers make it their
    // last step.
    QCOMPARE(paneLines(pane), expected);
    QCOMPARE(log.log_droppedLines(), dropped);
    QVERIFY(pane.blockCount() <= cap);
}

// Both ends are included, and from greater than to gives an empty list, which the burst row with
// no earlier lines relies on.
QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namedByStartAndTakesEveryLine();
    void oldFilesRemoved_data();
    void oldFilesRemoved();
    void missingFolderIsCreated();
    void unusableFolderLosesNothingElse();
    void defaultFolderIsApplicationData();
    void somethingElseAtTheNameIsRefused_data();
    void somethingElseAtTheNameIsRefused();

    void paneCap_data();
    void paneCap();
    void noticeNamesTheLogFile();
    void clearedPaneStaysBounded();
    void paneKeepsAHundredThousandLines();
    void paneBurst_data();
    void paneBurst();
    void queuedBurstIsOneAppend();

private:
    QWidget m_target; // a pane for the handler, so lines do not go to standard error
};

void TestLogFile::init()
{
    // Set before a file is opened, as the file's name is taken from this clock.
    platform::setClock([] { return kStart; });
    // A target is needed for the spies too: without one the handler writes to standard error and
    // emits no log_messageLogged.
    LogHandler::log_install(&m_target);
}

void TestLogFile::cleanup()
{
    // The log file is process-wide, so one left open would take the next test's lines and put its
    // path into the drop notices.
    LogHandler::log_closeFile();
    platform::setClock({});
}

void TestLogFile::namedByStartAndTakesEveryLine()
{
    QTemporaryDir dir;
    QVERIFY(LogHandler::log_openFile(dir.path()));
    const QString path = dir.filePath(QStringLiteral("KR508_20240102_030405.log"));
    QCOMPARE(LogHandler::log_filePath(), path);

    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    qDebug("abc");
    // The doubled percent sign is printf escaping and becomes one, so the logged text holds "%1",
    // which must not be taken as a placeholder when the line is built.
    qWarning("x %%1 中文");
    QCOMPARE(spy.count(), 2); // the pane still gets them
    // The file is still open here, so a line has to be readable on disk as soon as the logging
    // call returns.
    QCOMPARE(contents(path),
        QByteArray("[03:04:05.678] [DEBUG] abc\n[03:04:05.678] [WARN] x %1 中文\n"));

    LogHandler::log_closeFile();
    QVERIFY(LogHandler::log_filePath().isEmpty());
    qDebug("after close");
    QVERIFY(!contents(path).contains("after close"));
}

void TestLogFile::oldFilesRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<bool>("kept");

    // Counted back from kStart, 31 days is 2 December 2023 and 29 days is 4 December. In these two
    // rows the date in the name and the modification time agree.
    QTest::newRow("log of 31 days") << "KR508_20231202_000000.log" << 31 << false;
    QTest::newRow("log of 29 days") << "KR508_20231204_000000.log" << 29 << true;
    QTest::newRow("recording file")
        << "KR508_UART_SPI_Data_Recording_20230101_000000.txt" << 400 << true;
    QTest::newRow("other log") << "notes.log" << 400 << true;
    // It begins and ends like a log of the program, so matching only the prefix and the suffix
    // would delete it.
    QTest::newRow("longer name") << "KR508_20230101_000000_copy.log" << 400 << true;
}

void TestLogFile::oldFilesRemoved()
{
    QFETCH(QString, name);
    QFETCH(int, ageDays);
    QFETCH(bool, kept);

    QTemporaryDir dir;
    QFile old(dir.filePath(name));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The time can be set only while the file is open, and nothing is written, so closing leaves
    // it as set.
    QVERIFY(old.setFileTime(kStart.addDays(-ageDays), QFileDevice::FileModificationTime));
    old.close();

    QVERIFY(LogHandler::log_openFile(dir.path()));
    QCOMPARE(QFile::exists(old.fileName()), kept);
}

void TestLogFile::missingFolderIsCreated()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a/b"));
    QVERIFY(LogHandler::log_openFile(folder));
    QVERIFY(QFile::exists(folder + QStringLiteral("/KR508_20240102_030405.log")));
}

void TestLogFile::unusableFolderLosesNothingElse()
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    // A folder cannot be created below a plain file, so this fails whatever rights the user has.
    QVERIFY(!LogHandler::log_openFile(plain.fileName() + QStringLiteral("/logs")));
    QVERIFY(LogHandler::log_filePath().isEmpty());
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    qDebug("still shown");
    QCOMPARE(spy.count(), 1);
}

// Never the working directory: the recording files live there.
void TestLogFile::defaultFolderIsApplicationData()
{
    // Test mode comes first, since it changes the location returned by the next line and keeps the
    // test out of the user's real data folder.
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVERIFY(LogHandler::log_openFile());
    // Closing empties log_filePath, so the path is taken before that. Closing, removing and
    // leaving test mode come before the comparisons, because a failed one returns at once.
    const QString path = LogHandler::log_filePath();
    LogHandler::log_closeFile();
    QFile::remove(path);
    QStandardPaths::setTestModeEnabled(false);

    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QVERIFY(QFileInfo(path).absolutePath() != QDir::currentPath());
}

// The file's name taken by something else: a FIFO would hang the start, a link would send the
// lines elsewhere. Each is refused at once, left as it was, and the messages still shown.
void TestLogFile::somethingElseAtTheNameIsRefused_data()
{
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO without a reader") << "fifo";
#endif
    QTest::newRow("a symbolic link to another file") << "link";
    QTest::newRow("a dangling symbolic link") << "dangling";
    QTest::newRow("a directory") << "directory";
}

void TestLogFile::somethingElseAtTheNameIsRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KR508_20240102_030405.log"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    if (kind == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    } else if (kind == QLatin1String("link")) {
        QFile target(other);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("kept\n");
        target.close();
        // The first argument is the file pointed to, the second the name of the link, so the link
        // sits where the log would be created.
        QVERIFY(QFile::link(other, path));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(other, path));
    } else {
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
    }

    QVERIFY(!LogHandler::log_openFile(dir.path()));
    QVERIFY(LogHandler::log_filePath().isEmpty());
    QSignalSpy spy(LogHandler::log_instance(), &LogHandler::log_messageLogged);
    qDebug("still shown");
    QCOMPARE(spy.count(), 1);
    // In the link case the target must keep its text. In the other cases other.txt never existed,
    // and opening through the dangling link would have created it.
    if (kind == QLatin1String("link"))
        QCOMPARE(contents(other), QByteArray("kept\n"));
    else
        QVERIFY(!QFile::exists(other));
}

void TestLogFile::paneCap_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("fed");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QStringList>("kept");

    // A hundredth of the cap goes at a time, one more the first time to make room for the notice.
    QTest::newRow("full, nothing dropped") << 5 << 5 << 0 << numbered(1, 5);
    QTest::newRow("one over") << 5 << 6 << 2 << numbered(3, 6);
    QTest::newRow("three over") << 5 << 8 << 4 << numbered(5, 8);
    QTest::newRow("batch of 3, first drop") << 300 << 301 << 4 << numbered(5, 301);
    // Two more lines bring it back to exactly 300 blocks, which is still allowed.
    QTest::newRow("batch of 3, full again") << 300 << 303 << 4 << numbered(5, 303);
    // The notice already has its place, so this time only 3 lines go, making 7.
    QTest::newRow("batch of 3, second drop") << 300 << 304 << 7 << numbered(8, 304);
}

void TestLogFile::paneCap()
{
    QFETCH(int, cap);
    QFETCH(int, fed);
    QFETCH(int, dropped);
    QFETCH(QStringList, kept);

    QPlainTextEdit pane;
    LogPane log(&pane, cap);
    for (int i = 1; i <= fed; ++i)
        log.log_appendLine(QStringLiteral("line %1").arg(i));

    expectPane(pane, log, cap, dropped, kept);
}

void TestLogFile::noticeNamesTheLogFile()
{
    QTemporaryDir dir;
    QVERIFY(LogHandler::log_openFile(dir.path()));
    QPlainTextEdit pane;
    // The cap of 3 is passed by the fourth line, which drops two: one for the batch and one for
    // the notice.
    LogPane log(&pane, 3);
    for (int i = 1; i <= 4; ++i)
        log.log_appendLine(QStringLiteral("line %1").arg(i));

    QCOMPARE(pane.document()->firstBlock().text(),
        QStringLiteral("（较早的 2 行已从日志窗口移除，全部日志在 %1）")
            .arg(dir.filePath(QStringLiteral("KR508_20240102_030405.log"))));
    QCOMPARE(LogPane::log_dropNotice(7, QString()),
        QStringLiteral("（较早的 7 行已从日志窗口移除，没有日志文件）"));
}

// The window may clear the pane; the cap and the notice carry on from what is left.
void TestLogFile::clearedPaneStaysBounded()
{
    QPlainTextEdit pane;
    LogPane log(&pane, 5);
    for (int i = 1; i <= 7; ++i)
        log.log_appendLine(QStringLiteral("line %1").arg(i));
    // By now 3 lines were dropped. Clearing also removes the notice, and the count starts again
    // with the next drop.
    pane.clear();
    for (int i = 8; i <= 13; ++i)
        log.log_appendLine(QStringLiteral("line %1").arg(i));

    QCOMPARE(
        paneLines(pane), QStringList(LogPane::log_dropNotice(2, QString())) + numbered(10, 13));
    QCOMPARE(log.log_droppedLines(), 2);

    // This bypasses the LogPane and leaves six blocks, one above the cap. The next line makes
    // seven, so two lines go at once, 10 and 11, and the count rises to 4.
    pane.appendPlainText(QStringLiteral("from elsewhere"));
    log.log_appendLine(QStringLiteral("line 14"));
    const QStringList expected = QStringList { LogPane::log_dropNotice(4, QString()) }
        + numbered(12, 13) + QStringList { "from elsewhere", "line 14" };
    QCOMPARE(paneLines(pane), expected);
}

void TestLogFile::paneKeepsAHundredThousandLines()
{
    QPlainTextEdit pane;
    LogPane log(&pane);
    for (int i = 1; i <= 100000; ++i)
        log.log_appendLine(QString::number(i));
    QCOMPARE(pane.blockCount(), 100000);
    QCOMPARE(log.log_droppedLines(), 0);

    log.log_appendLine(QStringLiteral("100001"));
    QVERIFY(pane.blockCount() <= 100000);
    // A hundredth of the cap is 1000, plus one for the notice. Block 0 is then the notice, so
    // block 1 holds the first line kept, 1002.
    QCOMPARE(log.log_droppedLines(), 1001);
    QCOMPARE(pane.document()->findBlockByNumber(1).text(), QStringLiteral("1002"));
    QCOMPARE(pane.document()->lastBlock().text(), QStringLiteral("100001"));
}

// A burst appended at once ends as the same lines appended one by one would.
void TestLogFile::paneBurst_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("before"); // lines appended one by one first
    QTest::addColumn<QStringList>("burst");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("fits") << 5 << 2 << numbered(3, 5) << 0 << numbered(1, 5);
    QTest::newRow("first drop inside") << 5 << 4 << numbered(5, 6) << 2 << numbered(3, 6);
    QTest::newRow("two drops inside") << 5 << 4 << numbered(5, 7) << 3 << numbered(4, 7);
    QTest::newRow("notice there before") << 5 << 7 << numbered(8, 9) << 5 << numbered(6, 9);
    QTest::newRow("batch of 3, second drop")
        << 300 << 299 << numbered(300, 304) << 7 << numbered(8, 304);
    // The burst drops lines that were in the pane before it and also its own first two, as the
    // count covers both.
    QTest::newRow("drops every earlier line") << 5 << 2 << numbered(3, 8) << 4 << numbered(5, 8);
    QTest::newRow("longer than the pane") << 5 << 0 << numbered(1, 12) << 8 << numbered(9, 12);
    QTest::newRow("line of two blocks")
        << 5 << 3 << QStringList { "line 4\nline 5", "line 6" } << 2 << numbered(3, 6);
    QTest::newRow("empty burst") << 5 << 3 << QStringList() << 0 << numbered(1, 3);
}

void TestLogFile::paneBurst()
{
    QFETCH(int, cap);
    QFETCH(int, before);
    QFETCH(QStringList, burst);
    QFETCH(int, dropped);
    QFETCH(QStringList, kept);

    QPlainTextEdit pane;
    LogPane log(&pane, cap);
    for (const QString &line : numbered(1, before))
        log.log_appendLine(line);
    log.log_appendLines(burst);

    expectPane(pane, log, cap, dropped, kept);
}

// Lines queued in one pass, from this thread and another, reach the pane in one change of its
// document, in the order sent; the cap holds across such a burst.
void TestLogFile::queuedBurstIsOneAppend()
{
    QPlainTextEdit pane;
    LogPane log(&pane, 5);
    connect(LogHandler::log_instance(), &LogHandler::log_messageLogged, &log,
        &LogPane::log_queueLine, Qt::QueuedConnection);
    // Attached to the document before anything is sent, so each change made to it is counted.
    QSignalSpy changes(pane.document(), &QTextDocument::contentsChange);

    qDebug("one");
    qInfo("two");
    std::thread worker([] { qWarning("three, from a worker"); });
    // Joining first settles the order: the worker's line is queued after the two from this thread.
    worker.join();
    QVERIFY(pane.toPlainText().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(paneLines(pane),
        QStringList({ "[03:04:05.678] [DEBUG] one", "[03:04:05.678] [INFO] two",
            "[03:04:05.678] [WARN] three, from a worker" }));
    // Three separate appends would give three changes.
    QCOMPARE(changes.count(), 1);

    for (int i = 4; i <= 9; ++i)
        qDebug("%d", i);
    QCoreApplication::processEvents();
    QCOMPARE(paneLines(pane),
        QStringList({ LogPane::log_dropNotice(5, QString()), "[03:04:05.678] [DEBUG] 6",
            "[03:04:05.678] [DEBUG] 7", "[03:04:05.678] [DEBUG] 8", "[03:04:05.678] [DEBUG] 9" }));
    QCOMPARE(log.log_droppedLines(), 5);
}

QTEST_MAIN(TestLogFile)
#include "tst_log_file.moc"
