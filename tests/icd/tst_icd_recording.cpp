// The transfer recording file: its name, its lines, and what happens when the file or its
// directory goes away.
#include "ch347sim.h"
#include "drv_uart.h"
#include "icdtestsupport.h"

#include <QtTest>

using namespace icdtest;

namespace {

// Checks the text file in which APP_Icd logs transferred bytes, from opening it with
// ICD_newRecordFile to adding lines with ICD_recordData. Names and timestamps come from the
// platform clock, which the Sandbox pins to 2024-01-02 03:04:05, so exact names and lines can be
// compared; tests that need another time pin it themselves. Files land in the current directory,
// which is the Sandbox's empty one. The later tests take away the file, its directory or the right
// to create files, and check what the service reports and which name it keeps.
const char *const kName030405 = "KR508_UART_SPI_Data_Recording_20240102_030405.txt";

// Returns the content with its line ends, which readLines strips, so that a missing or doubled
// line end shows. A file that can't be opened reads as empty text.
QString fileText(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromLatin1(file.readAll());
}

} // namespace

class TestIcdRecording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordBeforeAnyFile();
    void fileName_data();
    void fileName();
    void lineFormat_data();
    void lineFormat();
    void frameLine();
    void sameSecondAppends();
    void deletedFileIsCreatedAgain();
    void directoryGone();
    void readOnlyDirectory();

private:
    std::unique_ptr<Sandbox> m_sandbox;
    // Set while a test has a directory write-protected, and empty otherwise; cleanup uses it to
    // restore the permissions.
    QString m_readOnlyDir;
};

void TestIcdRecording::init()
{
    m_sandbox.reset(new Sandbox);
    QVERIFY(m_sandbox->isValid());
    ch347sim_default();
}

void TestIcdRecording::cleanup()
{
    // Permissions come back before the Sandbox goes, since files can't be deleted from a directory
    // without write permission. This is done here rather than in the test because cleanup also
    // runs after a failed or skipped test.
    if (!m_readOnlyDir.isEmpty())
        QFile::setPermissions(m_readOnlyDir,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_readOnlyDir.clear();
    m_sandbox.reset();
}

void TestIcdRecording::recordBeforeAnyFile()
{
    APP_Icd icd;
    QByteArray bytes = hex("9F E4");
    QVERIFY(!icd.ICD_recordData(true, bytes));
    QVERIFY(!icd.ICD_recordData(false, bytes));
    QVERIFY(IcdTestAccess::recordFile(icd).isEmpty());
    // The directory started out empty, so an empty listing shows that the refused records created
    // nothing.
    QVERIFY(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestIcdRecording::fileName_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("name");

    QTest::newRow("early morning") << at(2024, 1, 2, 3, 4, 5) << QString::fromLatin1(kName030405);
    QTest::newRow("24-hour clock") << at(2024, 12, 31, 23, 59,
        58) << QStringLiteral("KR508_UART_SPI_Data_Recording_20241231_235958.txt");
    // 999 milliseconds are cut off, not rounded up to second 06.
    QTest::newRow("milliseconds left out")
        << at(2024, 1, 2, 3, 4, 5, 999) << QString::fromLatin1(kName030405);
    QTest::newRow("midnight") << at(
        2025, 6, 7, 0, 0, 0) << QStringLiteral("KR508_UART_SPI_Data_Recording_20250607_000000.txt");
}

void TestIcdRecording::fileName()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, name);

    // The clock has to be set before the file is opened, because the name is taken from the time
    // of opening.
    pinClock(time);
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    QCOMPARE(IcdTestAccess::recordFile(icd), name);
    QCOMPARE(
        QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList { name });
    // Opening creates the file at once but writes no heading into it.
    QCOMPARE(QFileInfo(name).size(), 0);
}

// A line is the time to the second, tx or rx, and the bytes as two-digit upper-case hex with one
// blank between them. The blank after the colon stays even when there are no bytes.
void TestIcdRecording::lineFormat_data()
{
    QTest::addColumn<bool>("transmit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty, sent") << true << QByteArray()
                                 << QStringLiteral("2024-01-02 03:04:05 tx data: ");
    QTest::newRow("empty, received")
        << false << QByteArray() << QStringLiteral("2024-01-02 03:04:05 rx data: ");
    QTest::newRow("0A and FF upper case")
        << true << hex("0A FF") << QStringLiteral("2024-01-02 03:04:05 tx data: 0A FF");
    QTest::newRow("one byte received")
        << false << hex("00") << QStringLiteral("2024-01-02 03:04:05 rx data: 00");
    QTest::newRow("every digit") << true << hex("01 23 45 67 89 AB CD EF")
                                 << QStringLiteral(
                                        "2024-01-02 03:04:05 tx data: 01 23 45 67 89 AB CD EF");
}

void TestIcdRecording::lineFormat()
{
    QFETCH(bool, transmit);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    // Moves the clock on within the same second, after the file is open, to show that the line
    // leaves out milliseconds.
    pinClock(at(2024, 1, 2, 3, 4, 5, 678));
    QVERIFY(icd.ICD_recordData(transmit, bytes));
    QCOMPARE(fileText(QString::fromLatin1(kName030405)), line + QLatin1Char('\n'));
}

// The first worked frame, sent to the open UART, as its record line.
void TestIcdRecording::frameLine()
{
    APP_Icd icd;
    QCOMPARE(icd.icd_uart->Uart_enumDevice(), 1ul);
    QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
    QVERIFY(icd.ICD_newRecordFile());
    // Nothing here calls ICD_recordData; the send itself writes the record.
    QVERIFY(icd.ICD_sendVolCmd(1, 0xAA, 0xAA));

    // The first 17 bytes of the frame. 9F + E4 + 01 + AA + AA + 01 is 0x2D9, hence the header sum
    // D9.
    QString expected = QStringLiteral(
        "2024-01-02 03:04:05 tx data: 9F E4 01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00");
    for (int i = 0; i < 320; ++i)
        expected += QStringLiteral(" 00");
    // The CRC of the 320 zero bytes, then the closing sum: 0x2D9 + D9 + D5 + 80 is 0x507, hence
    // 07.
    expected += QStringLiteral(" D5 80 07");

    const QStringList lines = readLines(QString::fromLatin1(kName030405));
    // A failed QCOMPARE leaves the test, so lines[0] below is reached only when there is a line.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].size(), 1048);
    QCOMPARE(lines[0], expected);
}

void TestIcdRecording::sameSecondAppends()
{
    APP_Icd icd;
    QByteArray first = hex("01");
    QByteArray second = hex("02");
    QVERIFY(icd.ICD_newRecordFile());
    QVERIFY(icd.ICD_recordData(true, first));

    // The clock hasn't moved, so the second opening arrives at the same name. It must append, or
    // the first record would be lost.
    QVERIFY(icd.ICD_newRecordFile());
    QCOMPARE(IcdTestAccess::recordFile(icd), QString::fromLatin1(kName030405));
    QVERIFY(icd.ICD_recordData(true, second));
    QCOMPARE(readLines(QString::fromLatin1(kName030405)),
        (QStringList { QStringLiteral("2024-01-02 03:04:05 tx data: 01"),
            QStringLiteral("2024-01-02 03:04:05 tx data: 02") }));

    // A later second starts a file of its own and leaves the first alone.
    pinClock(at(2024, 1, 2, 3, 4, 6));
    QVERIFY(icd.ICD_newRecordFile());
    QByteArray third = hex("03");
    QVERIFY(icd.ICD_recordData(true, third));
    QCOMPARE(readLines(QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030406.txt")),
        QStringList { QStringLiteral("2024-01-02 03:04:06 tx data: 03") });
    QCOMPARE(readLines(QString::fromLatin1(kName030405)).size(), 2);
}

void TestIcdRecording::deletedFileIsCreatedAgain()
{
    APP_Icd icd;
    QByteArray first = hex("AA");
    QByteArray second = hex("BB");
    QVERIFY(icd.ICD_newRecordFile());
    QVERIFY(icd.ICD_recordData(true, first));
    QVERIFY(QFile::remove(QString::fromLatin1(kName030405)));

    // On Unix a write to a deleted file that is still open succeeds but ends up nowhere, so the
    // service has to notice that the name is gone. The new file holds just the later record.
    QVERIFY(icd.ICD_recordData(false, second));
    QCOMPARE(readLines(QString::fromLatin1(kName030405)),
        QStringList { QStringLiteral("2024-01-02 03:04:05 rx data: BB") });
}

// The directory of the current file is removed: the record is lost and reported as such.
void TestIcdRecording::directoryGone()
{
    QVERIFY(QDir().mkdir(QStringLiteral("gone")));
    QVERIFY(QDir::setCurrent(QStringLiteral("gone")));
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    // Removes the current directory itself, so the relative file name no longer leads anywhere and
    // the file can't be created again.
    QVERIFY(QDir(QDir::currentPath()).removeRecursively());

    QByteArray bytes = hex("01 02");
    QVERIFY(!icd.ICD_recordData(true, bytes));
    // Losing a record doesn't clear the name.
    QCOMPARE(IcdTestAccess::recordFile(icd), QString::fromLatin1(kName030405));
}

// No new file can be made, so the name stays on the previous one, which still takes records.
void TestIcdRecording::readOnlyDirectory()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());

    // Noted before the permissions change, so that cleanup can undo it wherever the test ends.
    m_readOnlyDir = QDir::currentPath();
    QVERIFY(QFile::setPermissions(m_readOnlyDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        // Root may create files whatever the permission bits say, in which case the refusal below
        // wouldn't happen.
        QFile probe(QStringLiteral("probe.txt"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QSKIP("this user may create files in a read-only directory (root?)");
        }
    }

    // Another second is needed: the same one would give the name of the existing file, which can
    // be opened without write access to the directory.
    pinClock(at(2024, 1, 2, 3, 4, 9));
    QVERIFY(!icd.ICD_newRecordFile());
    QCOMPARE(IcdTestAccess::recordFile(icd), QString::fromLatin1(kName030405));
    QVERIFY(
        !QFileInfo::exists(QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030409.txt")));

    QByteArray bytes = hex("5A");
    // Appending needs write permission on the file, not on its directory. The line carries the
    // time of the record, 03:04:09, although the file is named after 03:04:05.
    QVERIFY(icd.ICD_recordData(true, bytes));
    QCOMPARE(readLines(QString::fromLatin1(kName030405)),
        QStringList { QStringLiteral("2024-01-02 03:04:09 tx data: 5A") });
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIcdRecording)
#include "tst_icd_recording.moc"
