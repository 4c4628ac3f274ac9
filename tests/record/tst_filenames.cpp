// File names as the system has them: bytes that are not UTF-8 kept through the program and back
// to the same bytes, the file opened by them, and shown escaped to a person.
#include "controltext.h"
#include "platform_file.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

// Takes rows of raw name bytes, each with the text a person should see, through two conversions
// and one real file. A row's bytes become a QString in platform::nameFromSystem, and the test
// wants the same bytes back and the escaped form. The file is then created by POSIX calls from the
// raw bytes and opened through the converted name, so a byte changed on the way ends in a failed
// open.
class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void keptAndShown_data();
    void keptAndShown();
};

void TestFileNames::keptAndShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("rec.txt") << QStringLiteral("rec.txt");
    QTest::newRow("UTF-8") << QByteArray("\xe8\xae\xb0\xe5\xbd\x95.txt")
                           << QStringLiteral("\u8bb0\u5f55.txt");
    QTest::newRow("0xFF") << QByteArray("rec\xff.txt") << QStringLiteral("rec\\xff.txt");
    // E8 opens a three-byte character, but "a" comes where its third byte should be, so both bytes
    // are escaped and the "a" stays text. The literal is split because "\xaea" would be read as
    // one hex escape.
    QTest::newRow("a sequence cut short") << QByteArray("\xe8\xae"
                                                        "a.txt")
                                          << QStringLiteral("\\xe8\\xaea.txt");
    QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf"
                                                     "b")
                                       << QStringLiteral("a\\xc0\\xafb");
    QTest::newRow("a surrogate in UTF-8")
        << QByteArray("\xed\xa0\x80.txt") << QStringLiteral("\\xed\\xa0\\x80.txt");
    QTest::newRow("kept bytes beside text")
        << QByteArray("\xe8\xae\xb0\xff.txt") << QStringLiteral("\u8bb0\\xff.txt");
    QTest::newRow("ESC") << QByteArray("a\x1b[2J.txt") << QStringLiteral("a\\x1b[2J.txt");
}

void TestFileNames::keptAndShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = platform::nameFromSystem(bytes);
    QCOMPARE(QByteArray::fromStdString(platform::fileSystemName(name)), bytes);
    QCOMPARE(withControlsEscaped(name), shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path is joined as bytes, without platform::fileSystemName, so the file on disk does not
    // depend on the conversion being tested.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + bytes;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "line\n", 5), ssize_t(5));
    ::close(fd);
    QFile file;
    QString error;
    QVERIFY2(platform::openForReading(file, dir.path() + QLatin1Char('/') + name, &error),
        qPrintable(error));
    QCOMPARE(file.readAll(), QByteArray("line\n"));
    QFile missing;
    // With one more letter the name is that of no file in the directory, and the error must be the
    // system's own text for ENOENT.
    QVERIFY(!platform::openForReading(missing, dir.path() + QLatin1Char('/') + name + 'x', &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
