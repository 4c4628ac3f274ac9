// The window's log pane is fed through the capped pane and every line also reaches the log file.
#include "loghandler.h"
#include "logpane.h"
#include "windowfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

class TestLogWindow : public QObject
{
    Q_OBJECT

private slots:
    void paneIsCappedAndFileHasTheLines()
    {
        QTemporaryDir logs;
        WindowFixture f(WindowFixture::Pane::Fed);
        QVERIFY(LogHandler::log_openFile(logs.path()));
        auto *pane = f.child<QPlainTextEdit>("plainTextEdit_logOutput");
        auto *capped = pane->findChild<LogPane *>();
        QVERIFY2(capped, "the pane is not fed through LogPane");

        qDebug("one line through the window");
        QCoreApplication::processEvents();
        QVERIFY(pane->toPlainText().endsWith(QLatin1String("[DEBUG] one line through the window")));

        const QString path = LogHandler::log_filePath();
        LogHandler::log_closeFile();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("KR508_20240102_030405.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            file.readAll(), QByteArray("[03:04:05.000] [DEBUG] one line through the window\n"));
        QVERIFY(!QFile::exists(f.dir().filePath(QFileInfo(path).fileName())));
    }

    // A burst of lines, one per pass of the event loop as frames sent one after another give:
    // each line is in the pane's text at once, but the pane is painted about once a tenth of a
    // second, the first line at once, and its last paint shows the last line, whether that came
    // late enough to be painted at once or was held for the next batch.
    void burstIsPaintedInBatches()
    {
        // The pane inside a window, as the main window holds it: the pane's painting is held,
        // never the window's.
        QWidget window;
        auto *pane = new QPlainTextEdit(&window);
        auto *feeder = new LogPane(pane);
        window.resize(400, 300);
        pane->resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(2 * LogPane::kPaintEveryMs);
        struct PaintCount : QObject
        {
            QPlainTextEdit *pane = nullptr;
            int paints = 0;
            int paintedLines = 0; // the pane's lines at its latest paint
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) {
                    ++paints;
                    paintedLines = pane->document()->blockCount();
                }
                return false;
            }
        } count;
        count.pane = pane;
        pane->viewport()->installEventFilter(&count);

        feeder->log_appendLine(QStringLiteral("first of the burst"));
        QCoreApplication::processEvents();
        QCOMPARE(count.paints, 1);
        QElapsedTimer burst;
        burst.start();
        constexpr int kLines = 300;
        for (int i = 0; i < kLines; ++i) {
            feeder->log_appendLine(QStringLiteral("line %1 of the burst").arg(i));
            QCoreApplication::processEvents();
            QVERIFY(pane->toPlainText().endsWith(QStringLiteral("line %1 of the burst").arg(i)));
        }
        const qint64 took = burst.elapsed();
        QVERIFY2(count.paints <= 2 + took / LogPane::kPaintEveryMs,
            qPrintable(QStringLiteral("%1 paints in %2 ms").arg(count.paints).arg(took)));
        // Bounded only for a crowded machine: the held batch is due a tenth of a second on.
        QTRY_COMPARE_WITH_TIMEOUT(
            count.paintedLines, pane->document()->blockCount(), 50 * LogPane::kPaintEveryMs);
        QVERIFY(pane->updatesEnabled());
    }
};

QTEST_MAIN(TestLogWindow)
#include "tst_log_window.moc"
