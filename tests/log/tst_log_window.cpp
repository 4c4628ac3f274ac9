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
    // second, the first line at once and the last within that time.
    void burstIsPaintedInBatches()
    {
        QPlainTextEdit shown;
        auto *pane = &shown;
        auto *feeder = new LogPane(pane);
        pane->resize(400, 300);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        // The paints of a window just shown, which the display delivers when it will, are over
        // before those of the burst are counted.
        QTest::qWait(2 * LogPane::kPaintEveryMs);
        struct PaintCount : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } count;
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
        // Held at the last line, the pane is painted once more when the time is up; a slow
        // run that let the last line through painted it at once.
        const int before = count.paints;
        if (!pane->updatesEnabled())
            QTRY_VERIFY2_WITH_TIMEOUT(count.paints > before,
                qPrintable(QStringLiteral("%1 paints in %2 ms, enabled %3")
                               .arg(count.paints)
                               .arg(took)
                               .arg(pane->updatesEnabled())),
                10 * LogPane::kPaintEveryMs);
        QTRY_VERIFY_WITH_TIMEOUT(pane->updatesEnabled(), 10 * LogPane::kPaintEveryMs);

        // Lines that keep coming, one every 30 ms as frames at the wire's rate: the pane is
        // still painted about every tenth of a second, not held until they stop.
        const int beforeSlow = count.paints;
        QElapsedTimer slow;
        slow.start();
        for (int i = 0; i < 25; ++i) {
            feeder->log_appendLine(QStringLiteral("slow line %1").arg(i));
            QTest::qWait(30); // the pace itself, with the paints delivered meanwhile
        }
        const qint64 slowTook = slow.elapsed();
        QVERIFY2(count.paints - beforeSlow >= 3,
            qPrintable(
                QStringLiteral("%1 paints in %2 ms").arg(count.paints - beforeSlow).arg(slowTook)));
    }
};

QTEST_MAIN(TestLogWindow)
#include "tst_log_window.moc"
