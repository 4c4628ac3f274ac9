// The file of what each board holds: where it lives, what a missing or damaged record means, and
// that a save replaces the record whole.
#include "boardstate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kr508;

class TestBoardState : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void folderSaidOutright_data();
    void folderSaidOutright();
    void noRecordIsPowerOn();
    void saveAndLoad();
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

// The folder given to a service (KR508_STATE_DIR, systemd's STATE_DIRECTORY) comes before the
// user's: a dynamic user's home is /, where nothing can be written.
void TestBoardState::folderSaidOutright_data()
{
    QTest::addColumn<QByteArray>("own"); // KR508_STATE_DIR
    QTest::addColumn<QByteArray>("service"); // STATE_DIRECTORY
    QTest::addColumn<QString>("expected");
    QTest::newRow("KR508_STATE_DIR") << QByteArray("/srv/kr508") << QByteArray() << "/srv/kr508";
    QTest::newRow("KR508_STATE_DIR before STATE_DIRECTORY")
        << QByteArray("/srv/kr508") << QByteArray("/var/lib/kr508") << "/srv/kr508";
    QTest::newRow("KR508_STATE_DIR relative, from here")
        << QByteArray("state/") << QByteArray() << QDir::currentPath() + "/state";
    QTest::newRow("STATE_DIRECTORY")
        << QByteArray() << QByteArray("/var/lib/kr508") << "/var/lib/kr508";
    QTest::newRow("STATE_DIRECTORY of two, the first")
        << QByteArray() << QByteArray("/var/lib/kr508:/var/lib/kr508/serve-0") << "/var/lib/kr508";
    QTest::newRow("STATE_DIRECTORY relative is ignored")
        << QByteArray() << QByteArray("kr508") << "/srv/state/kr508";
    QTest::newRow("neither: XDG_STATE_HOME") << QByteArray() << QByteArray() << "/srv/state/kr508";
}

void TestBoardState::folderSaidOutright()
{
#ifdef Q_OS_WIN
    QSKIP("STATE_DIRECTORY and the XDG folders are the Linux rule");
#endif
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, service);
    QFETCH(QString, expected);
    const char *const names[] = { "KR508_STATE_DIR", "STATE_DIRECTORY", "XDG_STATE_HOME" };
    const QByteArray values[] = { own, service, QByteArray("/srv/state") };
    QByteArray saved[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = qgetenv(names[i]);
        qputenv(names[i], values[i]);
    }
    const QString dir = BoardState::defaultDirectory();
    for (int i = 0; i < 3; ++i)
        qputenv(names[i], saved[i]);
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
