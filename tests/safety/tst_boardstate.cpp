// The file of what each board holds: where it lives, what a missing or damaged record means, and
// that a save replaces the record whole.
#include "boardidentity.h"
#include "boardlock.h"
#include "boardstate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kr508;

// Runs the board record store, the naming of boards and the per-board lock against real files,
// mostly in a QTemporaryDir made afresh by the test. A slot ending in _data fills a table, and the
// slot of the same name runs once per row and fetches the columns by name. Two files make up what
// is known of a board: the record at pathFor(), written by save(), and the log of frames at
// pendingPathFor(), written by beginFrame() and endFrame(); load() combines them. Where a test
// plays the next program, it loads through a second BoardState on the same folder, so nothing kept
// in memory can help. Tests that change the environment or the current directory put them back
// before they compare.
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
    void fileIsQJsonDocumentsForm_data();
    void fileIsQJsonDocumentsForm();
    void keyedByIdentity();
    void damagedRecords_data();
    void damagedRecords();
    void saveLeavesNoTemporary();
    void unwritableFolder();
    void framesSinceTheRecord_data();
    void framesSinceTheRecord();
    void frameInFlightSurvivesASave();
    void notARegularFile_data();
    void notARegularFile();
    void noRecordIsHidden();
    void olderNameTakenOverOnce();
    void identities_data();
    void identities();
    void oneOwner();
};

void TestBoardState::folder_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    // A plain literal fits the QString column because QTest stores a streamed const char * as a
    // QString.
    QTest::newRow("XDG_STATE_HOME set") << QByteArray("/srv/state") << "/srv/state/kr508";
    QTest::newRow("XDG_STATE_HOME unset")
        << QByteArray() << QDir::homePath() + "/.local/state/kr508";
    // The XDG rule accepts absolute paths only, so "state" gives the same folder as no variable at
    // all.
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
    // An empty column stands for a variable that is not set, which is why this branch removes it
    // instead of setting it to an empty string.
    if (xdg.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", xdg);
    // The answer is taken while the variable is changed and compared only after it is put back: a
    // failing QCOMPARE returns from the function at once, and the changed value would then reach
    // the tests that follow.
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
    // Unlike the other two variables, this one may be relative: "state/" is taken from the current
    // directory and loses its trailing slash.
    QTest::newRow("KR508_STATE_DIR relative, from here")
        << QByteArray("state/") << QByteArray() << QDir::currentPath() + "/state";
    QTest::newRow("STATE_DIRECTORY")
        << QByteArray() << QByteArray("/var/lib/kr508") << "/var/lib/kr508";
    // The variable can hold several folders separated by colons; the records go to the first.
    QTest::newRow("STATE_DIRECTORY of two, the first")
        << QByteArray() << QByteArray("/var/lib/kr508:/var/lib/kr508/serve-0") << "/var/lib/kr508";
    // A relative value here is passed over, not refused, so the search goes on to XDG_STATE_HOME,
    // which the test sets to /srv/state for every row.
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
        // An empty column is set as an empty value here, not removed, so the rows also require
        // that an empty variable counts as one that was not given.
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
    BoardState state(dir.path() + "/kr508");
    // The folder itself does not exist yet, and that is no error either: ok says that nothing went
    // wrong, known says that a record was found. A new board gives ok without known, a damaged
    // record gives neither.
    const BoardState::Loaded loaded = state.load("sim://ch347/0");
    QVERIFY(loaded.ok);
    QVERIFY(!loaded.known);
    QCOMPARE(loaded.record.codes, Codes {});
    QVERIFY(state.all().isEmpty());
}

void TestBoardState::saveAndLoad()
{
    QTemporaryDir dir;
    BoardState state(dir.path() + "/kr508"); // made on the first save
    BoardRecord record;
    record.identity = "sim://ch347/0";
    // 37 is odd, so it shares no factor with 1024 and the 256 codes all differ: channel 1 gets 0,
    // channel 2 gets 37, and i = 28 wraps from 1036 to 12. A swapped or shifted channel therefore
    // shows in the comparison.
    for (int i = 0; i < 256; ++i)
        record.codes[i] = (i * 37) % 1024;
    // A fixed time with milliseconds, so that a format which drops them or shifts the zone fails
    // the comparison below.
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
    // The identity ends in a backslash, which would escape the closing quote of the JSON string if
    // it were written as it is.
    QTest::newRow("quotes and backslashes") << QStringLiteral("COM\\\\.\\\"port\"\\");
    QTest::newRow("non-ASCII") << QString::fromUtf8(
        "/dev/serial/by-id/usb-\xE6\xB2\x81\xE6\x81\x92_"
        "\xC3\xA9t\xC3\xA9_\xF0\x9F\x94\x8C");
    // A high surrogate with no low one after it has no UTF-8 form, yet the file must still match
    // QJsonDocument's bytes and load back to the same identity.
    QTest::newRow("controls, U+2028 and an unpaired surrogate")
        << QStringLiteral("a\tb\x01") + QChar(0x2028) + QChar(0xD83D) + QStringLiteral("\"z");
}

void TestBoardState::fileIsQJsonDocumentsForm()
{
    QFETCH(QString, identity);
    QTemporaryDir dir;
    BoardState state(dir.path());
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
    // QJsonObject keeps its keys sorted, so the expected order is codes, identity, time, whatever
    // the order given here. The writer has to follow that order, and to write the time with three
    // decimals and a Z.
    const QJsonObject object { { "codes", codes }, { "identity", identity },
        { "time", "2026-12-21T03:04:05.678Z" } };
    // The compact form has no line end of its own; the record adds exactly one.
    QCOMPARE(file.readAll(), QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    QCOMPARE(state.load(identity).record.identity, identity);
}

void TestBoardState::keyedByIdentity()
{
    QTemporaryDir dir;
    BoardState state(dir.path());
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
    // A neighbour's record does not stand in for a board that has none: only the last digit
    // differs here.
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
    // Builds 256 codes that are all 0 but the tenth, which is 1024, one above the highest allowed.
    // Index 9 is reported as channel 10 because channels count from 1. The chop takes off the
    // comma after the last code, so the range is the only thing wrong with the record.
    QByteArray big = "{\"identity\": \"sim://ch347/0\", \"codes\": [";
    for (int i = 0; i < 256; ++i)
        big += i == 9 ? "1024," : "0,";
    big.chop(1);
    big += "]}";
    QTest::newRow("a code out of range") << big << "channel 10: not a code 0-1023";
    // The same text with the bad code mended and the identity changed: a well-formed record that
    // is refused only because it names a board other than the one its file belongs to.
    QByteArray other = big;
    other.replace("1024", "0").replace("sim://ch347/0", "sim://ch347/5");
    QTest::newRow("another board's record") << other << "the record of another board";
}

void TestBoardState::damagedRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    BoardState state(dir.path());
    // The bytes go straight to the path where load() looks, since save() would not produce such
    // files.
    QFile file(state.pathFor("sim://ch347/0"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // A record that cannot be read is not taken for power-on: nobody knows what the board holds.
    const BoardState::Loaded loaded = state.load("sim://ch347/0");
    QVERIFY(!loaded.ok);
    QVERIFY(!loaded.known);
    // The message starts with the file's path and then the reason; startsWith leaves room for
    // details after it, such as a parser's own message.
    QVERIFY2(loaded.error.startsWith(file.fileName() + ": " + reason), qPrintable(loaded.error));
}

void TestBoardState::saveLeavesNoTemporary()
{
    QTemporaryDir dir;
    BoardState state(dir.path());
    BoardRecord record;
    record.identity = "sim://ch347/0";
    for (int v : { 1, 2, 3 }) {
        record.codes.fill(v);
        QVERIFY(state.save(record, nullptr));
    }
    // Hidden files are listed too, so a leftover whose name starts with a dot would also be found.
    // The list must hold the record and nothing else after three saves over each other.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QFileInfo(state.pathFor(record.identity)).fileName() });
    QCOMPARE(state.load(record.identity).record.codes[255], 3);
}

void TestBoardState::unwritableFolder()
{
    QTemporaryDir dir;
    // A plain file in the folder's place stops the save for every user, whereas permission bits
    // would not stop root.
    QFile blocker(dir.filePath("kr508"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    BoardState state(dir.filePath("kr508"));
    BoardRecord record;
    record.identity = "sim://ch347/0";
    QString error;
    QVERIFY(!state.save(record, &error));
    // The error has to name the record's own file, in its escaped form, and not just the folder.
    QVERIFY2(error.contains("sim%3A%2F%2Fch347%2F0.json"), qPrintable(error));
}

namespace {

// A frame's line as a crashed program left it: codes of one value.
QByteArray pendingOf(int value)
{
    QByteArray line = "pending ";
    // The last code is followed by the line end instead of a comma, which makes the line complete.
    // Rows that need a broken line cut it themselves.
    for (int i = 0; i < 256; ++i)
        line += QByteArray::number(value) + (i < 255 ? "," : "\n");
    return line;
}

// QVERIFY returns from this helper only: if the file cannot be opened the test is marked as
// failed, but the caller carries on. The bytes are flushed when f closes at the end of the
// function.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// What a program leaves beside the record, read back as the next program reads it.
void TestBoardState::framesSinceTheRecord_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("held"); // every channel; the record says 100
    QTest::addColumn<int>("pending"); // -1: none pending
    QTest::newRow("nothing since") << QByteArray() << true << 100 << -1;
    QTest::newRow("written") << pendingOf(150) + "written\n" << true << 150 << -1;
    // A frame that ended as failed leaves the board as it was, so the record's 100 stands.
    QTest::newRow("not sent") << pendingOf(150) + "failed\n" << true << 100 << -1;
    // Two frames: the first is complete, so 150 is held; the second has no end, so the board may
    // hold 150 or 200, and load() reports both.
    QTest::newRow("killed while writing")
        << pendingOf(150) + "written\n" + pendingOf(200) << true << 150 << 200;
    // The full line has 1032 bytes: 8 for the word and its space, then 256 times 4. Cut at 300 it
    // has no line end. A frame is sent only after its line is recorded, so this one never went
    // out, and the remainder is dropped without an error.
    QTest::newRow("killed while recording the line")
        << pendingOf(150) + "written\n" + pendingOf(200).left(300) << true << 150 << -1;
    // VALUExCOUNT stands for a run: 255 channels at 7, then channel 256 at 9.
    QTest::newRow("runs of codes") << QByteArray("pending 7x255,9\nwritten\n") << true << 7 << -1;
    QTest::newRow("a line of another kind") << pendingOf(150) + "sent\n" << false << 0 << -1;
    // The runs have to add up to exactly 256: this row has 255 codes and the next 257.
    QTest::newRow("too few codes") << QByteArray("pending 7x255\n") << false << 0 << -1;
    QTest::newRow("too many codes") << QByteArray("pending 7x256,1\n") << false << 0 << -1;
    QTest::newRow("a code out of range") << QByteArray("pending 1024x256\n") << false << 0 << -1;
}

void TestBoardState::framesSinceTheRecord()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, ok);
    QFETCH(int, held);
    QFETCH(int, pending);
    QTemporaryDir dir;
    BoardState state(dir.path());
    BoardRecord record;
    record.identity = "/dev/ttyUSB0";
    record.codes.fill(100);
    QVERIFY(state.save(record, nullptr));
    writeFile(state.pendingPathFor(record.identity), log);

    BoardState::Loaded loaded = BoardState(dir.path()).load(record.identity);
    QCOMPARE(loaded.ok, ok);
    if (!ok) {
        QVERIFY(!loaded.known);
        // The error names the log and a line in it, not the record, which is sound in each of
        // these rows.
        QVERIFY2(loaded.error.startsWith(state.pendingPathFor(record.identity) + ": line "),
            qPrintable(loaded.error));
        return;
    }
    Codes expected;
    expected.fill(held);
    // The held column carries one value for all channels, so the last channel of this row is set
    // by hand. Comparing with a QByteArray compares the text of the tag, not two pointers.
    if (QTest::currentDataTag() == QByteArray("runs of codes"))
        expected[255] = 9;
    QCOMPARE(loaded.record.codes, expected);
    QCOMPARE(loaded.pending, pending >= 0);
    if (pending >= 0)
        QCOMPARE(loaded.pendingCodes[0], pending);
}

// The program's own round: a frame recorded before it goes, ended after; a record saved while
// a frame is out keeps that frame pending.
void TestBoardState::frameInFlightSurvivesASave()
{
    QTemporaryDir dir;
    BoardState state(dir.path());
    const QString id = "/dev/ttyUSB0";
    Codes a;
    a.fill(10);
    Codes b;
    b.fill(60);
    QString error;
    QVERIFY2(state.beginFrame(id, a, &error), qPrintable(error));
    QVERIFY(state.endFrame(id, true, &error));
    // No record has been saved yet: the codes come from the log alone.
    QCOMPARE(BoardState(dir.path()).load(id).record.codes, a);
    QVERIFY(state.beginFrame(id, b, &error));
    BoardRecord record { id, a, QDateTime::currentDateTimeUtc() };
    // The save happens while b is out. It may drop the finished frame of a, which the record now
    // covers, but not the line of b: a crash here has to load as 10 held and 60 pending.
    QVERIFY(state.save(record, &error));
    BoardState::Loaded crashed = BoardState(dir.path()).load(id);
    QVERIFY(crashed.pending);
    QCOMPARE(crashed.record.codes, a);
    QCOMPARE(crashed.pendingCodes, b);
    QVERIFY(state.endFrame(id, true, &error));
    record.codes = b;
    QVERIFY(state.save(record, &error));
    // With no frame out, the record says everything, and the save removes the log.
    QVERIFY(!QFile::exists(state.pendingPathFor(id)));
    const BoardState::Loaded after = BoardState(dir.path()).load(id);
    QVERIFY(!after.pending);
    QCOMPARE(after.record.codes, b);
}

// Whatever sits at a name of the folder, nothing hangs and nothing is written through it.
void TestBoardState::notARegularFile_data()
{
    QTest::addColumn<QString>("which"); // "record", "temporary", "pending"
    QTest::addColumn<QString>("what"); // "fifo", "folder", "link"
    QTest::addColumn<QString>("reason");
    // Three places times three kinds of obstacle gives nine rows; addRow formats the row's name in
    // the manner of printf.
    for (const char *which : { "record", "temporary", "pending" }) {
        QTest::addRow("a named pipe at the %s", which) << which << "fifo"
                                                       << "a named pipe";
        QTest::addRow("a folder at the %s", which) << which << "folder"
                                                   << "a folder";
        QTest::addRow("a link at the %s", which) << which << "link"
                                                 << "a symbolic link";
    }
}

void TestBoardState::notARegularFile()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes and links of POSIX");
#else
    QFETCH(QString, which);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    BoardState state(dir.path() + "/kr508");
    const QString id = "/dev/ttyUSB0";
    // The folder is normally made by the first save, but here the obstacle has to be in place
    // before that.
    QVERIFY(state.makeDirectory(nullptr));
    // The name with .new is where save() writes before it replaces the record.
    const QString path = which == "record" ? state.pathFor(id)
        : which == "temporary"             ? state.pathFor(id) + ".new"
                                           : state.pendingPathFor(id);
    // The target of the link rows lies outside the state folder. A write that followed the link
    // would replace its text, which is read again at the end.
    const QString victim = dir.filePath("victim");
    writeFile(victim, "keep me");
    if (what == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (what == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(victim, path));

    // Reading: a pipe without a writer would block a plain open for ever.
    const BoardState::Loaded loaded = state.load(id);
    // Reading does not involve the temporary file, so an obstacle there need not fail the load; it
    // is the save below that has to refuse it.
    if (which != "temporary") {
        QVERIFY(!loaded.ok);
        QVERIFY2(loaded.error.startsWith(path + ": " + reason), qPrintable(loaded.error));
    }
    Codes codes;
    codes.fill(5);
    QString error;
    // Each obstacle is met by the call that writes to its place: beginFrame() for the log, save()
    // for the record and its temporary file.
    const bool written = which == "pending" ? state.beginFrame(id, codes, &error)
                                            : state.save({ id, codes, {} }, &error);
    QVERIFY(!written);
    QVERIFY2(error.startsWith(path + ": " + reason), qPrintable(error));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
#endif
}

// Records are plain files whatever the name; state lists an older program's hidden ones too.
void TestBoardState::noRecordIsHidden()
{
    QTemporaryDir dir;
    BoardState state(dir.path());
    for (const QString id : { "./port", ".hidden", "/dev/ttyUSB0", "sim://ch347/0" })
        QVERIFY(!QFileInfo(state.pathFor(id)).fileName().startsWith('.'));
    BoardRecord record;
    record.identity = "./port";
    QVERIFY(state.save(record, nullptr));
    // The file name an older program gave to ./old: the slash is escaped but the leading dot is
    // not, which hides the file. Its content is a full record, 255 times "3," and a last 3.
    writeFile(dir.filePath(".%2Fold.json"),
        QByteArray("{\"codes\":[") + QByteArray("3,").repeated(255)
            + "3],\"identity\":\"./old\",\"time\":\"2026-01-01T00:00:00.000Z\"}");
    QStringList ids;
    for (const BoardState::Loaded &r : state.all())
        ids << r.record.identity;
    // Sorted because the order in which all() lists the records is not part of what is tested.
    ids.sort();
    QCOMPARE(ids, (QStringList { "./old", "./port" }));
}

// A record an older program kept under another name of the board is the board's, once.
void TestBoardState::olderNameTakenOverOnce()
{
#ifdef Q_OS_WIN
    QSKIP("links of POSIX");
#else
    QTemporaryDir dir;
    const QString device = dir.filePath("ttyFAKE");
    // A plain file plays the device: only its path and the link to it matter here.
    writeFile(device, QByteArray());
    const QString link = dir.filePath("by-id-board");
    QVERIFY(QFile::link(device, link));
    BoardState state(dir.filePath("state"));
    BoardRecord old;
    old.identity = link; // as the older program typed it
    old.codes.fill(321);
    old.time = QDateTime::currentDateTimeUtc();
    QVERIFY(state.save(old, nullptr));

    const QString id = boardIdentity(link);
    QCOMPARE(id, QFileInfo(device).canonicalFilePath());
    // Nothing is stored under the canonical path yet. The load has to find the record kept under
    // the link, since both names lead to one device, and say in its note where it came from.
    BoardState::Loaded loaded = state.load(id);
    QVERIFY2(loaded.ok && loaded.known, qPrintable(loaded.error));
    QCOMPARE(loaded.record.codes[0], 321);
    QVERIFY2(loaded.note.contains(link), qPrintable(loaded.note));
    // The record is moved, not copied: a copy left under the old name could later be taken for the
    // board's state again. The second load finds it under the board's own name and has nothing to
    // note.
    QVERIFY(!QFile::exists(state.pathFor(link)));
    QCOMPARE(state.all().size(), 1);
    loaded = state.load(id);
    QVERIFY(loaded.known && loaded.note.isEmpty());
#endif
}

// Every spelling of one port is one identity.
void TestBoardState::identities_data()
{
    QTest::addColumn<QString>("spelling");
    // DEV, DIR and DIRNAME are filled in by the test, because the temporary folder's path is not
    // known when the table is built.
    QTest::newRow("the device") << "DEV";
    QTest::newRow("./name") << "./dev-node";
    QTest::newRow("../dir/name") << "../DIRNAME/dev-node";
    QTest::newRow("a link") << "DIR/board-link";
    QTest::newRow("a link to a link") << "DIR/by-id/board";
    QTest::newRow("with dots") << "DIR/./sub/../dev-node";
}

void TestBoardState::identities()
{
#ifdef Q_OS_WIN
    QSKIP("paths of POSIX");
#else
    QFETCH(QString, spelling);
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a link, and an identity is a canonical
    // path, so the expected path has to start from a canonical one.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString device = base + "/dev-node";
    writeFile(device, QByteArray());
    QVERIFY(QDir(base).mkdir("sub") && QDir(base).mkdir("by-id"));
    QVERIFY(QFile::link(device, base + "/board-link"));
    QVERIFY(QFile::link(base + "/board-link", base + "/by-id/board"));
    const QString saved = QDir::currentPath();
    QDir::setCurrent(base);
    // DIRNAME is replaced before DIR, which is its beginning; the other way round,
    // ../DIRNAME/dev-node would become the folder's path followed by NAME. The comparison is
    // case-sensitive, so dev-node is left alone.
    spelling.replace("DIRNAME", QFileInfo(base).fileName())
        .replace("DIR", base)
        .replace("DEV", device);
    const QString id = boardIdentity(spelling);
    // The relative spellings need the current directory only for the call above; it goes back
    // before a failed comparison can leave the function.
    QDir::setCurrent(saved);
    QCOMPARE(id, device);
    // A bare name is where the serial port layer looks for it; a bridge's path is itself.
    QCOMPARE(boardIdentity("ttyKR508-none"), QString("/dev/ttyKR508-none"));
    QCOMPARE(boardIdentity("sim://ch347/0"), QString("sim://ch347/0"));
#endif
}

// One lock a board: a second holder is refused with the first one's name, the lock goes with
// its holder.
void TestBoardState::oneOwner()
{
#ifdef Q_OS_WIN
    QSKIP("processes and pipes of POSIX");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("board.lock");
    BoardLock::setProgram("kr508ctl serve");
    BoardLock first;
    QVERIFY2(first.take(path, "/dev/pts/7"), qPrintable(first.why()));
    BoardLock second;
    // Both holders are in one process, so the lock has to work between two opens of the file and
    // not merely between processes.
    QVERIFY(!second.take(path, "/dev/pts/7"));
    QVERIFY(second.inUse());
    QCOMPARE(second.why(),
        QString("KR508: /dev/pts/7 is in use by kr508ctl serve (pid %1)")
            .arg(QCoreApplication::applicationPid()));
    first.release();
    QVERIFY(second.take(path, "/dev/pts/7"));
    {
        // Another process is refused as well (the lock is the open file's, not a thread's).
        const pid_t child = ::fork();
        // The child inherits the open file of second. Releasing it there must give up only the
        // child's copy, so its own attempt fails and it exits with 3; 0 would mean that it got the
        // lock. It leaves through _exit so that no destructor or test report of the parent runs
        // twice.
        if (child == 0) {
            BoardLock mine;
            second.release();
            ::_exit(mine.take(path, "/dev/pts/7") ? 0 : 3);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3); // the parent still holds it
    }
    second.release();
    // Both holders have let go by now, so the refusal below can come only from what sits at the
    // path.
    QVERIFY(QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY(!first.take(path, "/dev/pts/7"));
    // inUse() tells a board held by another program from a lock that could not be taken for some
    // other reason.
    QVERIFY(!first.inUse());
    QVERIFY2(first.why().contains("a named pipe"), qPrintable(first.why()));
}

// The guiless main gives the tests a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TestBoardState)
#include "tst_boardstate.moc"
