// A long session and the recording file under stress: ten thousand frames each recorded exactly
// as the board received it, a file deleted under the window, a directory that cannot be written
// or no longer exists, and many windows built and torn down in one process.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "relfixture.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

namespace {

// The bytes of one record line: "yyyy-MM-dd hh:mm:ss tx data: 9F E4 ...". Empty when the line
// does not have that form.
QByteArray recordedBytes(const QString &line)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d tx data: ([0-9A-F]{2}( [0-9A-F]{2})*)$"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch())
        return {};
    return QByteArray::fromHex(m.captured(1).toLatin1());
}

const QString kNoFileBox = QStringLiteral("new Data Recording File failed!");

} // namespace

class SessionTest : public QObject
{
    Q_OBJECT

private slots:
    void tenThousandFramesAreRecordedAsReceived()
    {
        constexpr int kFrames = 10000;
        RelFixture f(RelFixture::Pane::Skipped);
        QVERIFY(f.openUart());
        f.takeBoxes();

        // A working day's mix: mostly voltage commands over every command and group, now and
        // then a register configuration or a readback, and the odd new code in the table.
        auto *table = f.child<QTableWidget>("tableWidget_volInput");
        for (int k = 0; k < kFrames; ++k) {
            if (k % 50 == 49) {
                f.click("pushButton_icdRegRead");
            } else if (k % 10 == 9) {
                f.combo("comboBox_icdDacId")->setCurrentIndex(k % 20);
                f.click("pushButton_icdRegConfig");
            } else {
                if (k % 97 == 0)
                    table->item((k / 97) % 16, k % 16)->setText(QString::number(k % 1024));
                f.combo("comboBox_icdCmd")->setCurrentIndex(k % 3 == 1 ? 2 : k % 3);
                f.combo("comboBox_icdGroup")->setCurrentIndex((k / 3) % 4);
                f.click("pushButton_icdSendVolCMD");
            }
            if (k % 1000 == 999)
                f.takeLog(); // keeps the kept messages from piling up
        }
        f.expectErrorBoxes(QStringList());
        QCOMPARE(ch347sim_frames(0, 1), kFrames);
        QCOMPARE(ch347sim_frames(0, 0), 0);

        const QStringList files = f.recordingFiles();
        QCOMPARE(files.size(), 1);
        // Register replies are recorded as receive lines between them.
        const QStringList lines = f.recordedLines(files.first()).filter(" tx data: ");
        QCOMPARE(lines.size(), kFrames);
        const QByteArray received = RelFixture::uartWritten(0);
        QCOMPARE(received.size(), kFrames * icd::kFrameSize);
        for (int k = 0; k < kFrames; ++k) {
            const QByteArray frame = received.mid(k * icd::kFrameSize, icd::kFrameSize);
            const QByteArray recorded = recordedBytes(lines[k]);
            if (recorded != frame)
                QFAIL(qPrintable(
                    QStringLiteral("line %1 differs from the frame received").arg(k + 1)));
            if (uint8_t(frame[icd::kCounterOffset]) != (k + 1) % 256)
                QFAIL(qPrintable(QStringLiteral("frame %1 carries counter %2")
                                     .arg(k + 1)
                                     .arg(uint8_t(frame[icd::kCounterOffset]))));
        }
    }

    void deletedFileIsCreatedAgainWithTheNextLine()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        f.click("pushButton_icdSendVolCMD");
        const QString file = f.recordingFiles().value(0);
        QCOMPARE(f.recordedLines(file).size(), 1);

        QVERIFY(QFile::remove(f.dir().filePath(file)));
        f.click("pushButton_icdRegConfig");

        QCOMPARE(f.recordingFiles(), QStringList { file });
        const QStringList lines = f.recordedLines(file);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(recordedBytes(lines[0]), RelFixture::uartWritten(0).mid(icd::kFrameSize));
        QCOMPARE(uint8_t(recordedBytes(lines[0])[icd::kTypeOffset]), icd::kTypeRegConfig);
        f.expectErrorBoxes(QStringList());
    }

    // Without write permission on the directory no new file can be made: the box, and the
    // frames go out all the same. A file made before still takes their records.
    void directoryWithoutWritePermission()
    {
        RelFixture f;
        const QString path = f.dirPath();
        QFile::Permissions writable = QFileInfo(path).permissions();
        QVERIFY(f.openUart());
        f.click("pushButton_icdSendVolCMD");
        const QString earlier = f.recordingFiles().value(0);
        f.click("pushButton_uartCloseDev");
        f.takeBoxes();

        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QFile probe(f.dir().filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QFile::setPermissions(path, writable);
            QSKIP("directory permissions do not bind this user (root); the removed directory "
                  "case covers the same failures");
        }

        f.advanceClock(2000);
        f.click("pushButton_uartOpenDev");
        QCOMPARE(f.serialPattern(), QString("0011"));
        f.expectErrorBoxes(QStringList { kNoFileBox });
        f.click("pushButton_icdSendVolCMD");
        f.click("pushButton_icdRegRead");
        f.expectErrorBoxes(QStringList());
        QCOMPARE(ch347sim_frames(0, 1), 3);
        QFile::setPermissions(path, writable);

        QCOMPARE(f.recordingFiles(), QStringList { earlier });
        QCOMPARE(f.recordedLines(earlier).size(), 3);
    }

    // The current directory is removed under the running window: no file can be made or
    // appended to, the frames still reach the board, nothing else goes wrong.
    void removedCurrentDirectory()
    {
        RelFixture f;
        QVERIFY(f.dir().mkdir(QStringLiteral("work")));
        const QString work = f.dir().filePath(QStringLiteral("work"));
        QVERIFY(QDir::setCurrent(work));
        QVERIFY(f.openUart());
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(QDir(work).entryList({ QStringLiteral("*.txt") }, QDir::Files).size(), 1);

        QVERIFY(QDir(work).removeRecursively());
        f.click("pushButton_icdSendVolCMD");
        f.click("pushButton_icdRegConfig");
        f.expectErrorBoxes(QStringList());
        QCOMPARE(ch347sim_frames(0, 1), 3);
        QVERIFY(!QFileInfo::exists(work));

        f.click("pushButton_uartCloseDev");
        f.advanceClock(2000);
        f.click("pushButton_uartOpenDev");
        QCOMPARE(f.serialPattern(), QString("0011"));
        f.expectErrorBoxes(QStringList { kNoFileBox });
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(ch347sim_frames(0, 1), 4);
        f.expectErrorBoxes(QStringList());
        QVERIFY(!QFileInfo::exists(work));
    }

    // Many windows, one after the other, each used and torn down; run under LeakSanitizer this
    // shows anything a window leaves behind. Messages sent after the last window went must not
    // touch its deleted pane.
    void windowsComeAndGo()
    {
        for (int round = 0; round < 20; ++round) {
            RelFixture f;
            QVERIFY(f.openUart());
            f.click("pushButton_uartSetPara");
            f.click("pushButton_icdSendVolCMD");
            f.click("pushButton_icdRegConfig");
            f.click("pushButton_icdRegRead");
            f.click("pushButton_uartCloseDev");
            QVERIFY(f.openSpi());
            f.click("pushButton_spiInit");
            f.click("pushButton_spiCloseDev");
            f.expectErrorBoxes(QStringList());
            QVERIFY(!f.pane().isEmpty());
        }
        {
            MainWindow window;
            window.show();
            QCoreApplication::processEvents();
        }
        qDebug("a message after the window is gone");
        qWarning("and a warning");
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
