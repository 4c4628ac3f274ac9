// The file of what each board holds: where it lives, what a missing or damaged record means, and
// that a save replaces the record whole.
#include "boardstate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace kr508;

class TestBoardState : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void noRecordIsPowerOn();
    void saveAndLoad();
    void fileIsQJsonDocumentsForm_data();
    void fileIsQJsonDocumentsForm();
    void keyedByIdentity();
    void damagedRecords_data();
    void damagedRecords();
    void saveLeavesNoTemporary();
    void unwritableFolder();
};

void TestBoardState::folder_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_STATE_HOME set") << QByteArray("/srv/state") << "/srv/state/kr508";
    QTest::newRow("XDG_STATE_HOME unset")
        << QByteArray() << QDir::homePath() + "/.local/state/kr508";
    QTest::newRow("relative XDG_STATE_HOME is ignored")
        << QByteArray("state") << QDir::homePath() + "/.local/state/kr508";
}

void TestBoardState::folder()
{
#ifdef Q_OS_WIN
    QSKIP("the XDG folders are the Linux rule");
#endif
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    if (xdg.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", xdg);
    const QString dir = BoardState::defaultDirectory();
    qputenv("XDG_STATE_HOME", saved);
    QCOMPARE(dir, expected);
}

void TestBoardState::noRecordIsPowerOn()
{
    QTemporaryDir dir;
    const BoardState state(dir.path() + "/kr508");
    const BoardState::Loaded loaded = state.load("sim://ch347/0");
    QVERIFY(loaded.ok);
    QVERIFY(!loaded.known);
    QCOMPARE(loaded.record.codes, Codes {});
    QVERIFY(state.all().isEmpty());
}

void TestBoardState::saveAndLoad()
{
    QTemporaryDir dir;
    const BoardState state(dir.path() + "/kr508"); // made on the first save
    BoardRecord record;
    record.identity = "sim://ch347/0";
    for (int i = 0; i < 256; ++i)
        record.codes[i] = (i * 37) % 1024;
    record.time = QDateTime(QDate(2026, 12, 21), QTime(3, 4, 5, 678), Qt::UTC);
    QString error;
    QVERIFY2(state.save(record, &error), qPrintable(error));

    const BoardState::Loaded loaded = state.load("sim://ch347/0");
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QVERIFY(loaded.known);
    QCOMPARE(loaded.record.codes, record.codes);
    QCOMPARE(loaded.record.time, record.time);
    QCOMPARE(state.all().size(), 1);
    QCOMPARE(state.all().first().record.identity, record.identity);
}

// The file is written by hand; its bytes are those QJsonDocument gives the same object, for
// identities it must escape or pass through as UTF-8.
void TestBoardState::fileIsQJsonDocumentsForm_data()
{
    QTest::addColumn<QString>("identity");
    QTest::newRow("plain") << QStringLiteral("sim://ch347/0");
    QTest::newRow("quotes and backslashes") << QStringLiteral("COM\\\\.\\\"port\"\\");
    QTest::newRow("non-ASCII") << QString::fromUtf8(
        "/dev/serial/by-id/usb-\xE6\xB2\x81\xE6\x81\x92_"
        "\xC3\xA9t\xC3\xA9_\xF0\x9F\x94\x8C");
    QTest::newRow("controls, U+2028 and an unpaired surrogate")
        << QStringLiteral("a\tb\x01") + QChar(0x2028) + QChar(0xD83D) + QStringLiteral("\"z");
}

void TestBoardState::fileIsQJsonDocumentsForm()
{
    QFETCH(QString, identity);
    QTemporaryDir dir;
    const BoardState state(dir.path());
    BoardRecord record;
    record.identity = identity;
    QJsonArray codes;
    for (int i = 0; i < 256; ++i) {
        record.codes[i] = (i * 37 + 5) % 1024;
        codes.append(record.codes[i]);
    }
    record.time = QDateTime(QDate(2026, 12, 21), QTime(3, 4, 5, 678), Qt::UTC);
    QVERIFY(state.save(record, nullptr));

    QFile file(state.pathFor(identity));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object { { "codes", codes }, { "identity", identity },
        { "time", "2026-12-21T03:04:05.678Z" } };
    QCOMPARE(file.readAll(), QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    QCOMPARE(state.load(identity).record.identity, identity);
}

void TestBoardState::keyedByIdentity()
{
    QTemporaryDir dir;
    const BoardState state(dir.path());
    BoardRecord a;
    a.identity = "sim://ch347/0";
    a.codes.fill(100);
    BoardRecord b;
    b.identity = "/dev/ttyUSB0";
    b.codes.fill(200);
    QVERIFY(state.save(a, nullptr));
    QVERIFY(state.save(b, nullptr));
    QCOMPARE(state.load("sim://ch347/0").record.codes[0], 100);
    QCOMPARE(state.load("/dev/ttyUSB0").record.codes[0], 200);
    QVERIFY(!state.load("sim://ch347/1").known);
    // One plain file each, in the folder itself.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    QCOMPARE(QFileInfo(state.pathFor("sim://ch347/0")).dir().path(), dir.path());
}

void TestBoardState::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << "not a board record";
    QTest::newRow("cut short") << QByteArray("{\"identity\": \"sim://ch347/0\", \"codes\": [1, 2")
                               << "not a board record";
    QTest::newRow("too few codes")
        << QByteArray("{\"identity\": \"sim://ch347/0\", \"codes\": [1, 2]}") << "not 256 codes";
    QByteArray big = "{\"identity\": \"sim://ch347/0\", \"codes\": [";
    for (int i = 0; i < 256; ++i)
        big += i == 9 ? "1024," : "0,";
    big.chop(1);
    big += "]}";
    QTest::newRow("a code out of range") << big << "channel 10: not a code 0-1023";
    QByteArray other = big;
    other.replace("1024", "0").replace("sim://ch347/0", "sim://ch347/5");
    QTest::newRow("another board's record") << other << "the record of another board";
}

void TestBoardState::damagedRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const BoardState state(dir.path());
    QFile file(state.pathFor("sim://ch347/0"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // A record that cannot be read is not taken for power-on: nobody knows what the board holds.
    const BoardState::Loaded loaded = state.load("sim://ch347/0");
    QVERIFY(!loaded.ok);
    QVERIFY(!loaded.known);
    QVERIFY2(loaded.error.startsWith(file.fileName() + ": " + reason), qPrintable(loaded.error));
}

void TestBoardState::saveLeavesNoTemporary()
{
    QTemporaryDir dir;
    const BoardState state(dir.path());
    BoardRecord record;
    record.identity = "sim://ch347/0";
    for (int v : { 1, 2, 3 }) {
        record.codes.fill(v);
        QVERIFY(state.save(record, nullptr));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QFileInfo(state.pathFor(record.identity)).fileName() });
    QCOMPARE(state.load(record.identity).record.codes[255], 3);
}

void TestBoardState::unwritableFolder()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("kr508"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    const BoardState state(dir.filePath("kr508"));
    BoardRecord record;
    record.identity = "sim://ch347/0";
    QString error;
    QVERIFY(!state.save(record, &error));
    QVERIFY2(error.contains("sim%3A%2F%2Fch347%2F0.json"), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestBoardState)
#include "tst_boardstate.moc"
