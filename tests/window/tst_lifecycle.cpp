// Construction and destruction of the window: where log lines go, what is owned, and that a
// plain start and stop leaves no trace outside the window.
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <iostream>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows C runtime spells these calls with a leading underscore; the macros let StdoutCapture
// use one set of names on both platforms.
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Counts lines and not occurrences: a line holding the marker twice counts once. The pane must not
// be null.
int linesContaining(const QPlainTextEdit *pane, const QString &marker)
{
    int count = 0;
    const QStringList lines = pane->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(marker))
            ++count;
    }
    return count;
}

QPlainTextEdit *logPane(MainWindow &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
}

// Logs one message the first time a group box of the form gains a child, which happens only
// while the form is being built.
class FormSetupLogger : public QObject
{
public:
    // Limits the logger to one message, and tells the test afterwards that the message was really
    // sent.
    bool logged = false;

protected:
    // Installed on the application, the filter sees the events of every object in the main thread.
    // For ChildAdded, the watched object is the parent that gained the child.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!logged && event->type() == QEvent::ChildAdded && qobject_cast<QGroupBox *>(watched)) {
            // Set before logging, so an event set off by the message itself cannot log a second
            // time.
            logged = true;
            qDebug("logged during form setup");
        }
        // Lets the event go on to its receiver, so the form is built as usual.
        return false;
    }
};

// Sends standard output to a file while it lives.
class StdoutCapture
{
public:
    explicit StdoutCapture(const QString &path)
    {
        // Both buffers are emptied first, or text written before the capture would end up in the
        // file.
        std::cout.flush();
        std::fflush(stdout);
        m_file = std::fopen(QFile::encodeName(path).constData(), "w+");
        // Keeps a second descriptor on the real standard output, which restore() needs to switch
        // back.
        m_saved = dup(fileno(stdout));
        if (m_file)
            dup2(fileno(m_file), fileno(stdout));
    }
    ~StdoutCapture() { restore(); }
    // Needs both the file and the saved descriptor; with either missing, an empty file would prove
    // nothing.
    bool isValid() const { return m_file && m_saved >= 0; }
    // Works once: m_saved is set to -1, so the destructor does nothing after an explicit call. An
    // early return from a failed check still gets standard output back through the destructor.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still leads to the file; after the switch, buffered text
        // would escape the capture.
        std::cout.flush();
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        m_saved = -1;
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

private:
    FILE *m_file = nullptr;
    int m_saved = -1;
};

} // namespace

// Qt Test runs the slots in the order declared, so the first one must stay first. Each test makes
// and destroys its own window; what they share is the process and the temporary directory.
class LifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // First: nothing is installed before the first window exists.
    void messageBeforeConstructionStaysOutOfPane();
    void messageDuringFormSetupStaysOutOfPane();
    void messageAfterConstructionReachesPaneOnceLoopRuns();
    void plainStartAndStopLeavesNoTrace();
    void destructionTakesOwnedObjects();
    void closingLastWindowEndsEventLoop();

private:
    QTemporaryDir m_dir;
};

void LifecycleTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Relative paths now lead into the temporary directory, which is where the later check for
    // "debug.log" looks.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void LifecycleTest::messageBeforeConstructionStaysOutOfPane()
{
    qDebug("logged before the window");
    MainWindow window;
    // Gives a queued line the chance to arrive, so that a count of 0 means more than "not yet".
    QCoreApplication::processEvents();
    QCOMPARE(linesContaining(logPane(window), QStringLiteral("logged before the window")), 0);
}

void LifecycleTest::messageDuringFormSetupStaysOutOfPane()
{
    FormSetupLogger logger;
    // Must be in place before the window is constructed, because the form is built inside the
    // constructor.
    qApp->installEventFilter(&logger);
    MainWindow window;
    qApp->removeEventFilter(&logger);
    // Without this, a form that never set off the logger would pass the count of 0 below.
    QVERIFY(logger.logged);
    QCoreApplication::processEvents();
    QCOMPARE(linesContaining(logPane(window), QStringLiteral("logged during form setup")), 0);
}

void LifecycleTest::messageAfterConstructionReachesPaneOnceLoopRuns()
{
    MainWindow window;
    QPlainTextEdit *pane = logPane(window);
    QVERIFY(pane);
    qDebug("logged after the window");
    qWarning("warned after the window");
    // Queued: nothing shows until the event loop runs.
    QCOMPARE(linesContaining(pane, QStringLiteral("logged after the window")), 0);
    QCoreApplication::processEvents();
    QCOMPARE(linesContaining(pane, QStringLiteral("logged after the window")), 1);
    QCOMPARE(linesContaining(pane, QStringLiteral("warned after the window")), 1);

    // In the order sent.
    const QString text = pane->toPlainText();
    // Both lines are known to be present from the counts above, so neither index is -1.
    QVERIFY(text.indexOf(QStringLiteral("logged after the window"))
        < text.indexOf(QStringLiteral("warned after the window")));
}

void LifecycleTest::plainStartAndStopLeavesNoTrace()
{
    const QString capturePath = m_dir.filePath(QStringLiteral("stdout.txt"));
    {
        StdoutCapture capture(capturePath);
        QVERIFY(capture.isValid());
        auto *window = new MainWindow;
        window->show();
        QCoreApplication::processEvents();
        window->close();
        // Work queued by closing runs here, still inside the capture, and so does the delete that
        // follows.
        QCoreApplication::processEvents();
        delete window;
        // Flushes and closes the file before it is read back below.
        capture.restore();
    }
    QFile captured(capturePath);
    QVERIFY(captured.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(captured.readAll()), QString());
    QVERIFY(!QFile::exists(QStringLiteral("debug.log")));
}

void LifecycleTest::destructionTakesOwnedObjects()
{
    auto *window = new MainWindow;
    const auto services = window->findChildren<APP_Icd *>();
    QCOMPARE(services.size(), 1);
    // Being a child of the window is what makes deleting the window delete the service too.
    QCOMPARE(services.first()->parent(), window);
    QPointer<APP_Icd> service = services.first();
    QPointer<QPlainTextEdit> pane = logPane(*window);
    // Checked while the window lives: a pane never found would also be null after the delete and
    // pass for a destroyed one.
    QVERIFY(pane);
    delete window;
    QVERIFY(service.isNull());
    QVERIFY(pane.isNull());
    // A message sent after the pane is gone is lost, not delivered to freed memory.
    qDebug("logged after the window is gone");
    QCoreApplication::processEvents();
}

void LifecycleTest::closingLastWindowEndsEventLoop()
{
    MainWindow window;
    window.show();
    QVERIFY(qApp->quitOnLastWindowClosed());
    // The zero timer fires only once exec() is running. Closing the window before that would leave
    // no loop to end, and exec() would then wait on.
    QTimer::singleShot(0, &window, &QWidget::close);
    QCOMPARE(qApp->exec(), 0);
}

QTEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
