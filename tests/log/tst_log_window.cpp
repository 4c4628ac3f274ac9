// The window's log pane is fed through the capped pane and every line also reaches the log file.
#include "loghandler.h"
#include "logpane.h"
#include "windowfixture.h"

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
};

QTEST_MAIN(TestLogWindow)
#include "tst_log_window.moc"
