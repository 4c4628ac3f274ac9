// Presets: the file and its checks (a table of bad files, each refused whole with its reason),
// names, the folder's operations, the comparison with the gate's frames, and applying on the
// stand-in through the session's gate: refused whole naming the channels, else a ramp within
// max_step, stoppable, and a journal event.
#include "app_icd.h"
#include "ch347sim.h"
#include "platform_sleep.h"
#include "presetops.h"
#include "presets.h"
#include "recorddecoder.h"
#include "session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace kr508;

namespace {

Codes filled(int v)
{
    Codes c;
    c.fill(v);
    return c;
}

// A map of 256 channels, each 0..800, at most 50 codes a frame, 10 ms between frames.
ChannelMap stepMap(const QString &dir)
{
    // Channel 7 gives only a name and a max; its step of 50, its 10 ms and its volts come from the
    // defaults. Tests rely on these numbers: code 600 is 600 * 0.001 = 0.6 V, and 401 on channel 7
    // is one too many while 800 is still fine elsewhere.
    const QByteArray json = R"({"defaults": {"min": 0, "max": 800, "max_step": 50,
        "step_ms": 10, "volts_per_code": 0.001, "volts_at_zero": 0},
        "channels": {"7": {"name": "gate G7", "max": 400}}})";
    const QString path = dir + QStringLiteral("/bias.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json);
    f.close();
    const ChannelMap::Result r = ChannelMap::read(path);
    return r.map;
}

// Builds a preset object that each object-based row in badFiles_data copies and spoils in one
// place, so the reason a row expects can come only from that change. The codes are 0, 4, 8 up to
// 255 * 4 = 1020, inside the range 0 to 1023.
QJsonObject goodObject()
{
    QJsonArray codes;
    for (int i = 0; i < 256; ++i)
        codes.append(i * 4);
    return QJsonObject { { "format", "kr508-preset" }, { "version", 1 }, { "name", "rest" },
        { "codes", codes }, { "origin", QJsonObject { { "note", "after cool-down" } } } };
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots in turn, with initTestCase before the first and cleanupTestCase
// after the last. A slot whose name ends in _data fills the table for the slot it is named after,
// which then runs once per row. Tests that need files make their own temporary folder, so none
// depends on files another has left.
class TestPresets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip();
    void badFiles_data();
    void badFiles();
    void names_data();
    void names();
    void store();
    void diffUnderAMap();
    void mapNotice();
    void applyRampsWithinMaxStep();
    void applyRefusedWhole();
    void applyStopped();
};

void TestPresets::initTestCase()
{
    // The ramps here wait 10 ms between frames. With a sleeper that returns at once those waits
    // cost no real time. The setting lives outside the test object, so cleanupTestCase has to undo
    // it.
    platform::setSleeper([](unsigned) {});
}

void TestPresets::cleanupTestCase()
{
    platform::setSleeper({});
}

void TestPresets::roundTrip()
{
    Preset p;
    p.name = QStringLiteral("rest");
    // The codes run from 1023 down to 768, different on each channel, so a shifted or swapped
    // channel would show in the comparison.
    for (int i = 0; i < 256; ++i)
        p.codes[std::size_t(i)] = 1023 - i;
    icd::RegConfig reg;
    reg.dacNumber = 20;
    reg.channel = 256;
    reg.fbkEn = true;
    reg.icon18 = 15;
    reg.nClkDiv18 = 3;
    p.registers << reg;
    // The odd 567 ms is there to catch a time written in whole seconds; the parsed value is
    // checked for it on its own below.
    p.origin.time = QDateTime(QDate(2027, 1, 5), QTime(2, 3, 4, 567), Qt::UTC);
    p.origin.board = QStringLiteral("/dev/pts/3");
    p.origin.mapFile = QStringLiteral("bias.json");
    p.origin.mapHash = QString(64, QLatin1Char('a'));
    p.origin.program = QStringLiteral("kr508ctl");
    p.origin.version = QStringLiteral("1.2.0");
    // The note mixes Chinese and ASCII, so text that is not carried as Unicode through the bytes
    // would come back changed.
    p.origin.note = QStringLiteral("冷却后 after cool-down");

    const PresetRead r = parsePreset(presetJson(p), QStringLiteral("rest.json"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.preset.codes, p.codes);
    QCOMPARE(r.preset.origin.time, p.origin.time);
    QCOMPARE(r.preset.origin.time.time().msec(), 567);
    QCOMPARE(r.preset.origin.note, p.origin.note);
    QCOMPARE(r.preset.origin.mapHash, p.origin.mapHash);
    QCOMPARE(r.preset.registers.size(), 1);
    QCOMPARE(r.preset.registers[0].dacNumber, 20);
    QCOMPARE(r.preset.registers[0].icon18, 15);
    QVERIFY(r.preset.registers[0].fbkEn);
    // The hash of the parsed preset must equal that of the one written, or a preset would seem to
    // change just by being saved and loaded.
    QCOMPARE(presetHash(r.preset), presetHash(p));
}

// Each row holds the bytes of one file and a piece of the reason expected. badFiles looks for that
// piece inside the whole message, so the texts here need not be complete. Channels in the reasons
// count from 1 while the arrays count from 0.
void TestPresets::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray good = json(goodObject());
    // Half of the compact text leaves the outer object unclosed, so parsing itself fails; the next
    // row but one is valid JSON of the wrong kind.
    QTest::newRow("truncated") << good.left(good.size() / 2) << "not JSON";
    QTest::newRow("empty") << QByteArray() << "not JSON";
    QTest::newRow("a list") << QByteArray("[1,2]") << "not a JSON object";
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        // Index 99 is channel 100, and 1024 is the first value past the top code 1023.
        codes[99] = 1024;
        o["codes"] = codes;
        QTest::newRow("a code 1024") << json(o) << "channel 100: 1024 is not a code 0 to 1023";
    }
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        codes[0] = -1;
        o["codes"] = codes;
        QTest::newRow("a code -1") << json(o) << "channel 1: -1 is not a code";
    }
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        // A fraction has to be refused, not rounded to a neighbouring code.
        codes[5] = 2.5;
        o["codes"] = codes;
        QTest::newRow("a fraction") << json(o) << "channel 6: 2.5 is not a code";
    }
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        // The text "7" could be converted to a number, yet it is refused; the reason shows it in
        // quotes to tell it from the number 7.
        codes[5] = "7";
        o["codes"] = codes;
        QTest::newRow("a code as text") << json(o) << "channel 6: \"7\" is not a code";
    }
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        codes.removeLast();
        o["codes"] = codes;
        QTest::newRow("255 codes") << json(o) << "255 codes, not 256";
    }
    {
        QJsonObject o = goodObject();
        QJsonArray codes = o["codes"].toArray();
        codes.append(0);
        o["codes"] = codes;
        QTest::newRow("257 codes") << json(o) << "257 codes, not 256";
    }
    {
        QJsonObject o = goodObject();
        // This name also begins with a dot, but the reason has to name the separator.
        o["name"] = "../rest";
        QTest::newRow("a name with /") << json(o) << "has a path separator";
    }
    {
        QJsonObject o = goodObject();
        o["name"] = ".hidden";
        QTest::newRow("a name with a dot first") << json(o) << "starts with a dot";
    }
    {
        QJsonObject o = goodObject();
        o.remove("format");
        QTest::newRow("no format") << json(o) << "\"format\" is not \"kr508-preset\"";
    }
    {
        QJsonObject o = goodObject();
        o["version"] = 2;
        QTest::newRow("a later version") << json(o) << "\"version\" is not 1";
    }
    {
        QJsonObject o = goodObject();
        // 21 is one past the last DAC. The reason counts the entries of the list from 1, so the
        // first entry is "registers 1".
        o["registers"] = QJsonArray { QJsonObject { { "dac", 21 } } };
        QTest::newRow("DAC 21") << json(o) << "registers 1: \"dac\" is not a whole number 1 to 20";
    }
    {
        QJsonObject o = goodObject();
        o["origin"] = QJsonObject { { "time", "yesterday" } };
        QTest::newRow("a bad time") << json(o) << "\"origin\".\"time\" 'yesterday' is not a time";
    }
    {
        // Valid JSON all through, padded with blanks past the limit.
        QByteArray huge = good;
        // 300 * 1024 is 307200 bytes of blanks, against a limit of 262144. Blanks after the value
        // are allowed in JSON, so only the size can be the cause of the refusal.
        huge.append(QByteArray(300 * 1024, ' '));
        QTest::newRow("a huge file") << huge << "larger than 256 KiB";
    }
}

// Goes through a real file and readPreset, not parsePreset, so the size limit and the path at the
// front of the message are tested too.
void TestPresets::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const PresetRead r = readPreset(path);
    QVERIFY(!r.ok);
    // The message starts with the path and a colon, so it tells which file was refused even when
    // shown alone.
    QVERIFY2(r.error.startsWith(path + QStringLiteral(": ")), qPrintable(r.error));
    QVERIFY2(r.error.contains(reason), qPrintable(r.error));
}

void TestPresets::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "rest" << true;
    QTest::newRow("blanks and Chinese") << "冷却后 4K" << true;
    QTest::newRow("slot digits") << "slot0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("dot first") << ".rest" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("newline") << "a\nb" << false;
    // The hex escape in the literal ends at the bracket, which is no hex digit, so the name holds
    // a real ESC character followed by "[2Jb". A terminal would act on that if it were printed
    // raw.
    QTest::newRow("escape") << "a\x1b[2Jb" << false;
    // The letters themselves are allowed, so only the length can refuse this name.
    QTest::newRow("101 characters") << QString(101, QLatin1Char('x')) << false;
}

void TestPresets::names()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QString why;
    QCOMPARE(checkPresetName(name, &why), ok);
    // The reason is filled exactly when the name is refused: an accepted name leaves it empty, and
    // a refused one must not do so.
    QCOMPARE(why.isEmpty(), ok);
    // A control is never shown raw.
    for (const QChar c : why)
        QVERIFY(c.isPrint());
}

void TestPresets::store()
{
    QTemporaryDir dir;
    // The presets folder does not exist yet. Listing it gives no entries instead of failing, and
    // the first save creates it.
    const PresetStore store(dir.filePath(QStringLiteral("presets")));
    QCOMPARE(store.list().size(), 0);
    Preset p;
    p.name = QStringLiteral("rest");
    p.codes = filled(300);
    QString why;
    QVERIFY2(store.save(QStringLiteral("rest"), p, false, &why), qPrintable(why));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("presets/rest.json"))));
    // The third argument allows replacing. Without it a second save under the same name fails and
    // says that the preset exists; with it the same call succeeds.
    QVERIFY(!store.save(QStringLiteral("rest"), p, false, &why));
    QVERIFY2(why.contains(QLatin1String("exists")), qPrintable(why));
    QVERIFY(store.save(QStringLiteral("rest"), p, true, &why));
    // Permission to replace does not relax the name check, so a name cannot lead out of the
    // folder.
    QVERIFY(!store.save(QStringLiteral("../escape"), p, true, &why));
    QVERIFY2(why.contains(QLatin1String("path separator")), qPrintable(why));

    // An unreadable file is listed with its reason; a file whose name is no preset name is not.
    QFile bad(dir.filePath(QStringLiteral("presets/broken.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{");
    bad.close();
    // Without its ending this file is called ".x", which the name rules refuse because of the
    // leading dot. It is left out of the list altogether, though its empty content would not parse
    // either.
    QFile hidden(dir.filePath(QStringLiteral("presets/.x.json")));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    const QVector<PresetStore::Entry> entries = store.list();
    QCOMPARE(entries.size(), 2);
    // "broken" comes before "rest" although it was written later.
    QCOMPARE(entries[0].name, QStringLiteral("broken"));
    QVERIFY(!entries[0].ok);
    QVERIFY(entries[0].error.contains(QLatin1String("not JSON")));
    QCOMPARE(entries[1].name, QStringLiteral("rest"));
    QVERIFY(entries[1].ok);

    // Rename keeps the codes under the new name; export and import go through any path.
    QVERIFY2(store.rename(QStringLiteral("rest"), QStringLiteral("cold"), &why), qPrintable(why));
    QVERIFY(!store.load(QStringLiteral("rest")).ok);
    const PresetRead cold = store.load(QStringLiteral("cold"));
    QVERIFY(cold.ok);
    // The name stored inside the preset follows the rename, not just the name of the file.
    QCOMPARE(cold.preset.name, QStringLiteral("cold"));
    QCOMPARE(cold.preset.codes, filled(300));
    const QString exported = dir.filePath(QStringLiteral("elsewhere.json"));
    // A full path to a .json file is accepted here as the target, outside the presets folder,
    // whereas "../escape" was refused above.
    QVERIFY(store.save(exported, cold.preset, false, &why));
    QVERIFY(store.importFile(exported, QStringLiteral("again"), &why));
    QCOMPARE(store.load(QStringLiteral("again")).preset.codes, filled(300));
    QVERIFY(
        !store.importFile(dir.filePath(QStringLiteral("presets/broken.json")), QString(), &why));
    QVERIFY(why.contains(QLatin1String("not JSON")));

    QVERIFY(store.remove(QStringLiteral("cold"), &why));
    // Removing a preset that is already gone is reported as a failure with its own reason, not
    // passed over.
    QVERIFY(!store.remove(QStringLiteral("cold"), &why));
    QVERIFY2(why.contains(QLatin1String("no such preset")), qPrintable(why));
}

void TestPresets::diffUnderAMap()
{
    QTemporaryDir dir;
    const ChannelMap map = stepMap(dir.path());
    Codes from = filled(600);
    from[6] = 400; // channel 7 at its max
    Codes to = filled(300);
    to[6] = 400;
    const PresetDiff d = diffCodes(from, to, map);
    // Channel 7 is 400 on both sides, so it is not a change: 256 - 1 = 255.
    QCOMPARE(d.changes.size(), 255);
    QCOMPARE(d.changes[0].channel, 1);
    QCOMPARE(d.changes[0].from, 600);
    QCOMPARE(d.changes[0].to, 300);
    QVERIFY(d.changes[0].hasVolts);
    QCOMPARE(d.changes[0].fromVolts, 0.6);
    QCOMPARE(d.largestStep, 300);
    // 300 codes at 50 a frame: 6 frames, 10 ms before each but the first.
    QCOMPARE(d.frames(), 6);
    QCOMPARE(d.plan.totalMs, qint64(50));
    QVERIFY(describeDiff(d).startsWith(QLatin1String("255 channels differ, largest step 300")));

    QVERIFY(diffCodes(to, to, map).equal());
    QCOMPARE(diffCodes(to, to, map).frames(), 0);

    // Above the max of channel 7 and of channel 200: refused, both named.
    to[6] = 401;
    to[199] = 900;
    const PresetDiff refused = diffCodes(from, to, map);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(refused.refused, (QVector<int> { 7, 200 }));
    // A refused plan has no frames at all, so nothing of it can be sent by mistake.
    QCOMPARE(refused.frames(), 0);
    QVERIFY2(refused.refusal.contains(QLatin1String("channel 7 (gate G7): 401 above its max 400")),
        qPrintable(refused.refusal));
    QVERIFY2(refused.refusal.contains(QLatin1String("channel 200: 900 above its max 800")),
        qPrintable(refused.refusal));
}

void TestPresets::mapNotice()
{
    QTemporaryDir dir;
    const ChannelMap map = stepMap(dir.path());
    Preset p;
    p.name = QStringLiteral("rest");
    // Records the map's file name without its folder, and a hash of 64 characters. Together they
    // let presetMapNotice tell later whether the preset was made under the same limits.
    setPresetMap(&p, map);
    QCOMPARE(p.origin.mapFile, QStringLiteral("bias.json"));
    QCOMPARE(p.origin.mapHash.size(), 64);
    QVERIFY(presetMapNotice(p, map).isEmpty());
    // The same file name with other limits.
    QFile f(map.source());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file keeps its path and name, so only the hash can show that the map is another one.
    f.write(R"({"defaults": {"max": 700}})");
    f.close();
    const ChannelMap changed = ChannelMap::read(map.source()).map;
    const QString notice = presetMapNotice(p, changed);
    QVERIFY2(notice.contains(QLatin1String("its limits may have changed")), qPrintable(notice));
    // Having no map now, when the preset was made under one, also brings a notice.
    QVERIFY(!presetMapNotice(p, ChannelMap()).isEmpty());
}

namespace {

// A session on the stand-in's first bridge, its state in dir, under map, at codes.
struct Bench
{
    explicit Bench(const QString &dir, const ChannelMap &map, const Codes &start)
    {
        ch347sim_default();
        QDir::setCurrent(dir);
        session.setStateDirectory(dir + QStringLiteral("/state"));
        session.queue().setTimersSleep(true);
        session.setChannelMap(map);
        // The result is kept for the test to check: a QVERIFY failing in here would only leave the
        // constructor, and the test would go on.
        open = session.open({}, {});
        session.setCodes(start);
        session.rampVoltage(kCommandDifferent, icd::kSelectAll, icd::kSelectAll);
        session.queue().runUntilIdle(10000);
        before = QFileInfo(session.recordFile()).size();
    }
    // The good voltage frames recorded since the start was reached.
    QVector<DecodedRecord> frames() const
    {
        QFile f(session.recordFile());
        f.open(QIODevice::ReadOnly);
        // Skips the bytes that were there when before was last set. A test that makes a further
        // ramp of its own sets before again to leave those frames out.
        f.seek(before);
        QVector<DecodedRecord> out;
        for (const DecodedRecord &r : RecordDecoder::decodeText(f.readAll(), "rec", true)) {
            if (r.kind == DecodedRecord::Kind::Frame && r.good())
                out << r;
        }
        return out;
    }
    Codes board() const
    {
        Codes c;
        for (int ch = 1; ch <= 256; ++ch)
            c[std::size_t(ch - 1)] = ch347sim_code(0, ch);
        return c;
    }
    Session session;
    bool open = false;
    qint64 before = 0;
};

} // namespace

void TestPresets::applyRampsWithinMaxStep()
{
    QTemporaryDir dir;
    const ChannelMap map = stepMap(dir.path());
    Codes start = filled(300);
    // Every channel differs from the later high table, but by different amounts: 200 on channel 7
    // and 300 on the others.
    start[6] = 200;
    Bench bench(dir.path(), map, start);
    QVERIFY(bench.open);
    QCOMPARE(bench.board(), start);

    Preset saved;
    // These calls return a Fault, which is false when nothing went wrong, hence the negation.
    QVERIFY(!presetFromBoard(bench.session, QStringLiteral("rest"), QStringLiteral("n"), &saved));
    QCOMPARE(saved.codes, start);
    QCOMPARE(saved.origin.board, bench.session.boardKey());
    QCOMPARE(saved.origin.mapFile, QStringLiteral("bias.json"));

    // Move to 600 (channel 7 to 400) and back to the preset.
    Codes high = filled(600);
    high[6] = 400;
    bench.session.setCodes(high);
    QVERIFY(bench.session.rampVoltage(kCommandDifferent, icd::kSelectAll, icd::kSelectAll));
    QVERIFY(bench.session.queue().runUntilIdle(10000));
    QCOMPARE(bench.board(), high);
    bench.before = QFileInfo(bench.session.recordFile()).size();

    PresetDiff diff;
    QVERIFY(!diffWithBoard(bench.session, saved, &diff));
    QCOMPARE(diff.changes.size(), 256);
    // The largest move sets the length: 300 codes at 50 a frame make 6 frames, while channel 7 has
    // only 200 to go and could be done in 4.
    QCOMPARE(diff.frames(), 6);

    PresetApply apply;
    const Fault f = applyPreset(bench.session, saved, &apply);
    QVERIFY2(!f, qPrintable(f.text));
    QVERIFY(apply.mapNotice.isEmpty());
    QCOMPARE(apply.frames, 6);
    QVERIFY(bench.session.queue().runUntilIdle(10000));
    QCOMPARE(bench.board(), start);
    const QVector<DecodedRecord> frames = bench.frames();
    QCOMPARE(frames.size(), 6);
    // Starts from the codes on the board before the apply, so the first frame is held to the
    // 50-code limit as well as the later ones.
    Codes prev = high;
    for (const DecodedRecord &r : frames) {
        QCOMPARE(r.type, 3);
        for (int i = 0; i < 256; ++i) {
            QVERIFY(std::abs(r.codes[i] - prev[std::size_t(i)]) <= 50);
            prev[std::size_t(i)] = r.codes[i];
        }
    }
    // After the last frame the running table must be the preset itself, with no channel left short
    // of its target.
    QCOMPARE(prev, start);

    // The journal names it.
    QFile journal(bench.session.service()->ICD_journalFile());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    bool seen = false;
    // The journal holds one JSON object per line. The empty piece after the last newline parses to
    // an empty object, whose event matches nothing.
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event") == "preset") {
            seen = true;
            QCOMPARE(o.value("name").toString(), QStringLiteral("rest"));
            QCOMPARE(o.value("hash").toString(), presetHash(saved));
            QCOMPARE(o.value("frames").toInt(), 6);
        }
    }
    // Without this the test would pass when no preset event was written, since the checks in the
    // loop would never run.
    QVERIFY(seen);

    // Applied again: the board holds it, nothing is sent.
    bench.before = QFileInfo(bench.session.recordFile()).size();
    QVERIFY(!applyPreset(bench.session, saved, &apply));
    QVERIFY(bench.session.queue().runUntilIdle(10000));
    QCOMPARE(bench.frames().size(), 0);
}

void TestPresets::applyRefusedWhole()
{
    QTemporaryDir dir;
    const ChannelMap map = stepMap(dir.path());
    Bench bench(dir.path(), map, filled(300));
    QVERIFY(bench.open);
    QCOMPARE(bench.board(), filled(300));
    bench.session.setCodes(filled(123)); // the operator's table stays as it is
    Preset p = presetOfCodes(filled(300), QStringLiteral("hot"), QString(), map);
    // Both codes are valid in a preset file, being below 1024, but each is one above its channel's
    // max in the map. The refusal therefore comes from the map, and it has to name both channels,
    // not just the first.
    p.codes[6] = 401;
    p.codes[99] = 801;
    const Fault f = applyPreset(bench.session, p);
    QCOMPARE(f.kind, Fault::Kind::Refused);
    QVERIFY2(f.text.contains(QLatin1String("channel 7 (gate G7): 401 above its max 400")),
        qPrintable(f.text));
    QVERIFY2(
        f.text.contains(QLatin1String("channel 100: 801 above its max 800")), qPrintable(f.text));
    QVERIFY(bench.session.queue().runUntilIdle(10000));
    QCOMPARE(bench.frames().size(), 0);
    QCOMPARE(bench.board(), filled(300));
    // The refused apply has not put the preset's codes into the session's table either.
    QCOMPARE(bench.session.codes(), filled(123));
}

void TestPresets::applyStopped()
{
    QTemporaryDir dir;
    const ChannelMap map = stepMap(dir.path());
    Codes start = filled(600);
    start[6] = 400;
    Bench bench(dir.path(), map, start);
    QVERIFY(bench.open);
    QCOMPARE(bench.board(), start);
    int written = 0;
    connect(&bench.session, &Session::rampProgress, &bench.session,
        [&written](int frame, int, const Codes &) { written = frame; });
    // The check turns true once progress has reported frame 2, so the queue stops the ramp before
    // the third of its 6 frames.
    bench.session.queue().setInterruptCheck([&written] { return written >= 2; });
    Fault ended;
    connect(&bench.session, &Session::rampEnded, &bench.session,
        [&ended](const Fault &fault, const Codes &) { ended = fault; });
    // The apply itself reports no fault; the stop comes later, through rampEnded, while the queue
    // runs.
    QVERIFY(!applyPreset(bench.session, presetOfCodes(filled(300), "rest", QString(), map)));
    QVERIFY(bench.session.queue().runUntilIdle(10000));
    QCOMPARE(ended.kind, Fault::Kind::Stopped);
    QCOMPARE(bench.frames().size(), 2);
    Codes halfway = filled(500);
    // Two frames of 50 down: 600 - 100 = 500 on the others and 400 - 100 = 300 on channel 7. The
    // stopped ramp stays where it is and does not go back to the start.
    halfway[6] = 300;
    QCOMPARE(bench.board(), halfway);
    QCOMPARE(bench.session.heldCodes(), halfway);
}

// Makes a main with no GUI application, so the tests run without a display. The moc include after
// it is needed because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestPresets)
#include "tst_presets.moc"
