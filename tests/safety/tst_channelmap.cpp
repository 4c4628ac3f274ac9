// The channel map file: what it sets, what it refuses (whole, with the file, the channel and the
// reason), and volts read and typed through it.
#include "channelmap.h"
#include "voltsfile.h"

#include <QTemporaryDir>
#include <QtTest>

using kr508::ChannelMap;

// Feeds channel maps as JSON text or files to ChannelMap and checks the limits, labels and errors
// that come out, then uses accepted maps to turn volts into codes. A map is built in layers:
// built-in full-range limits, then the defaults object, then the channel's own entry, key by key.
// parse() and read() return a Result whose ok has to be checked first, because the map in a
// refused Result restricts nothing. Most tests are tables of rows in which an expected error is
// only the start of the message. The volts tests go through codeForVolts() for single values and
// parseVoltsFile() for all 256 at once.
class TestChannelMap : public QObject
{
    Q_OBJECT

private slots:
    void withoutMap();
    void defaultsAndOverrides();
    void emptyObject();
    void badMaps_data();
    void badMaps();
    void readsFile();
    void unreadableFile();
    void codeForVolts_data();
    void codeForVolts();
    void voltsShown();
    void voltsText_data();
    void voltsText();
    void voltsFile_data();
    void voltsFile();
};

void TestChannelMap::withoutMap()
{
    const ChannelMap map;
    QVERIFY(!map.restricts());
    // First, last and one channel between. A max step of 1023 spans the whole range, so without a
    // map any move fits in a single step.
    for (int ch : { 1, 17, 256 }) {
        QCOMPARE(map.channel(ch).min, 0);
        QCOMPARE(map.channel(ch).max, 1023);
        QCOMPARE(map.channel(ch).maxStep, 1023);
        QCOMPARE(map.channel(ch).stepMs, 0);
        QVERIFY(!map.channel(ch).hasVolts());
    }
}

void TestChannelMap::defaultsAndOverrides()
{
    // The null for volts_per_code is accepted and means that the channel has no volts, while 0 is
    // refused in the badMaps rows.
    const QByteArray json = R"({
      "defaults": {"min": 10, "max": 900, "max_step": 100, "step_ms": 5,
                   "volts_per_code": null, "volts_at_zero": 0.0},
      "channels": {"17": {"name": "plunger P1", "min": 100, "max": 800, "max_step": 20,
                          "volts_per_code": 0.00244, "volts_at_zero": -1.25},
                   "256": {"max": 1023, "step_ms": 40}}
    })";
    const ChannelMap::Result r = ChannelMap::parse(json, "map.json");
    QVERIFY2(r.ok, qPrintable(r.error));
    const ChannelMap &map = r.map;
    QVERIFY(map.restricts());
    QCOMPARE(map.source(), QStringLiteral("map.json"));

    // Channel 1 and 18 take the defaults; 17 its own entry; 256 overrides two keys only.
    for (int ch : { 1, 18 }) {
        QCOMPARE(map.channel(ch).min, 10);
        QCOMPARE(map.channel(ch).max, 900);
        QCOMPARE(map.channel(ch).maxStep, 100);
        QCOMPARE(map.channel(ch).stepMs, 5);
        QVERIFY(map.channel(ch).name.isEmpty());
    }
    QCOMPARE(map.channel(17).name, QStringLiteral("plunger P1"));
    QCOMPARE(map.channel(17).min, 100);
    QCOMPARE(map.channel(17).max, 800);
    QCOMPARE(map.channel(17).maxStep, 20);
    // Channel 17's entry has no step_ms, so the 5 comes from the defaults: an entry does not
    // replace them as a block.
    QCOMPARE(map.channel(17).stepMs, 5);
    QCOMPARE(map.channel(17).voltsPerCode, 0.00244);
    QCOMPARE(map.channel(17).voltsAtZero, -1.25);
    // The min of 10 is inherited, while the entry's max of 1023 widens the default of 900. A
    // channel may be looser than the defaults as well as tighter.
    QCOMPARE(map.channel(256).min, 10);
    QCOMPARE(map.channel(256).max, 1023);
    QCOMPARE(map.channel(256).stepMs, 40);
    QCOMPARE(map.channelLabel(17), QStringLiteral("channel 17 (plunger P1)"));
    QCOMPARE(map.channelLabel(3), QStringLiteral("channel 3"));
}

void TestChannelMap::emptyObject()
{
    // An object without keys is a valid map that limits nothing, unlike text that is not JSON or
    // not an object.
    const ChannelMap::Result r = ChannelMap::parse("{}", "empty.json");
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!r.map.restricts());
}

void TestChannelMap::badMaps_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("{\"defaults\": {\"min\": 1,\n}") << "m.json: not JSON";
    QTest::newRow("an array") << QByteArray("[1, 2]") << "m.json: not a JSON object";
    // A misspelt key has to be an error. If it were skipped, the limits under it would silently
    // not apply and the channel would keep the full range.
    QTest::newRow("unknown top key")
        << QByteArray(R"({"default": {"min": 1}})") << "m.json: unknown key \"default\"";
    QTest::newRow("channels not an object")
        << QByteArray(R"({"channels": [1]})") << "m.json: channels is not an object";
    QTest::newRow("unknown channel key") << QByteArray(R"({"channels": {"5": {"mx": 3}}})")
                                         << "m.json: channel 5: unknown key \"mx\"";
    // A name belongs to one channel, so the key that is valid in a channel entry is unknown in the
    // defaults.
    QTest::newRow("name in defaults")
        << QByteArray(R"({"defaults": {"name": "x"}})") << "m.json: defaults: unknown key \"name\"";
    QTest::newRow("channel 0") << QByteArray(R"({"channels": {"0": {}}})")
                               << "m.json: channel \"0\" is not a channel 1-256";
    QTest::newRow("channel 257") << QByteArray(R"({"channels": {"257": {}}})")
                                 << "m.json: channel \"257\" is not a channel 1-256";
    // Were "017" accepted, it and "17" would be two keys for one channel, and the limits would
    // depend on which was read last.
    QTest::newRow("channel with a leading zero") << QByteArray(
        R"({"channels": {"017": {}}})") << "m.json: channel \"017\" is not a channel 1-256";
    QTest::newRow("channel not an object")
        << QByteArray(R"({"channels": {"9": 5}})") << "m.json: channel 9: not an object";
    QTest::newRow("max above 1023") << QByteArray(R"({"channels": {"17": {"max": 1024}}})")
                                    << "m.json: channel 17: max 1024 is not a code 0-1023";
    QTest::newRow("min below 0") << QByteArray(R"({"channels": {"2": {"min": -1}}})")
                                 << "m.json: channel 2: min -1 is not a code 0-1023";
    // A fraction is refused, not rounded, so the limit in force is exactly the one written in the
    // file.
    QTest::newRow("min a fraction") << QByteArray(R"({"channels": {"2": {"min": 1.5}}})")
                                    << "m.json: channel 2: min 1.5 is not a code 0-1023";
    QTest::newRow("min a text") << QByteArray(R"({"channels": {"2": {"min": "5"}}})")
                                << "m.json: channel 2: min \"5\" is not a code 0-1023";
    QTest::newRow("min above max")
        << QByteArray(R"({"channels": {"40": {"min": 600, "max": 500}}})")
        << "m.json: channel 40: min 600 above max 500";
    // The entry gives only min 301 and takes max 300 from the defaults. Neither is wrong alone, so
    // min and max have to be compared after the two are merged.
    QTest::newRow("min above the default max")
        << QByteArray(R"({"defaults": {"max": 300}, "channels": {"41": {"min": 301}}})")
        << "m.json: channel 41: min 301 above max 300";
    QTest::newRow("defaults min above max") << QByteArray(R"({"defaults": {"min": 9, "max": 8}})")
                                            << "m.json: defaults: min 9 above max 8";
    // A step of 0 would never bring a ramp to its target, hence the lower bound of 1.
    QTest::newRow("max_step 0") << QByteArray(R"({"channels": {"3": {"max_step": 0}}})")
                                << "m.json: channel 3: max_step 0 is not a step 1-1023";
    QTest::newRow("max_step in defaults") << QByteArray(R"({"defaults": {"max_step": -5}})")
                                          << "m.json: defaults: max_step -5 is not a step 1-1023";
    // A wait of 0 is allowed, and is what a channel has without a map; only the negative value is
    // refused here.
    QTest::newRow("step_ms negative") << QByteArray(R"({"channels": {"3": {"step_ms": -1}}})")
                                      << "m.json: channel 3: step_ms -1 is not a wait 0-600000 ms";
    // The code is found by dividing by this value, so 0 cannot be used; a channel without volts is
    // written as null.
    QTest::newRow("volts_per_code 0")
        << QByteArray(R"({"channels": {"8": {"volts_per_code": 0}}})")
        << "m.json: channel 8: volts_per_code must be a number other than 0, or null";
    QTest::newRow("volts_at_zero a text")
        << QByteArray(R"({"channels": {"8": {"volts_at_zero": "1V"}}})")
        << "m.json: channel 8: volts_at_zero must be a number";
    QTest::newRow("name a number") << QByteArray(R"({"channels": {"8": {"name": 8}}})")
                                   << "m.json: channel 8: name is not a text";
}

void TestChannelMap::badMaps()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const ChannelMap::Result r = ChannelMap::parse(json, "m.json");
    // The caller has to stop at ok being false: the map checked below reads as one without limits,
    // so going on with it would drop every restriction the file asked for.
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
    // Nothing of a refused file is kept.
    QVERIFY(!r.map.restricts());
}

void TestChannelMap::readsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("set-up.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"channels": {"1": {"max": 10}}})");
    file.close();
    const ChannelMap::Result r = ChannelMap::read(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.map.channel(1).max, 10);
    // The path given to read() becomes the source of the map, and it also opens the error message
    // for the second file below.
    QCOMPARE(r.map.source(), path);

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"channels": {"1": {"max": 10, "max_step": 0}}})");
    file.close();
    // This file differs from the first by max_step 0 alone, yet the max of 10 is not salvaged: one
    // bad key refuses the file. The message is compared in full here, not just its start.
    const ChannelMap::Result bad = ChannelMap::read(path);
    QCOMPARE(bad.error, path + ": channel 1: max_step 0 is not a step 1-1023");
}

void TestChannelMap::unreadableFile()
{
    const ChannelMap::Result r = ChannelMap::read("/nonexistent/map.json");
    QVERIFY(!r.ok);
    // What follows the path is left open, since the wording for a missing file may differ between
    // systems.
    QVERIFY2(r.error.startsWith("/nonexistent/map.json: "), qPrintable(r.error));
}

void TestChannelMap::codeForVolts_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("volts");
    QTest::addColumn<int>("code"); // -1: refused
    QTest::addColumn<QString>("error");

    // Channel 17: -1.25 V at code 0, 2.44 mV a code, codes 100-800 allowed (-1.006 V..0.702 V).
    QTest::newRow("exact code") << 17 << (-1.25 + 0.00244 * 500) << 500 << QString();
    // The nearest code wins: 500.4 codes' worth of volts gives 500, and 500.6 in the next row
    // gives 501.
    QTest::newRow("rounds down") << 17 << (-1.25 + 0.00244 * 500.4) << 500 << QString();
    QTest::newRow("rounds up") << 17 << (-1.25 + 0.00244 * 500.6) << 501 << QString();
    QTest::newRow("zero volts") << 17 << 0.0 << 512 << QString(); // 1.25 / 0.00244 = 512.3
    // In floating point this voltage need not divide back to exactly 100. Rounding has to come
    // before the limit check, or the min itself could be refused as below the min.
    QTest::newRow("the min") << 17 << (-1.25 + 0.00244 * 100) << 100 << QString();
    // (-1.1 + 1.25) / 0.00244 = 61.5 before rounding, shown as 61, since the exact quotient is
    // 61.48. The voltage is refused and not moved up to the min.
    QTest::newRow("below min")
        << 17 << -1.1 << -1 << "channel 17 (plunger P1): -1.1000 V is code 61, below its min 100";
    QTest::newRow("above max")
        << 17 << 1.0 << -1 << "channel 17 (plunger P1): 1.0000 V is code 922, above its max 800";
    // The quotient is about 4e14, far beyond an int, so the range has to be judged before the
    // conversion to int. The expected text stops at the volts and leaves the rest open.
    QTest::newRow("far outside") << 17 << 1e12 << -1 << "channel 17 (plunger P1): 1000000000000";
    QTest::newRow("no volts for the channel")
        << 3 << 0.5 << -1 << "channel 3: no volts_per_code in the channel map";
    // Channel 4 falls as the code rises.
    QTest::newRow("negative volts a code") << 4 << 0.5 << 500 << QString();
}

void TestChannelMap::codeForVolts()
{
    QFETCH(int, channel);
    QFETCH(double, volts);
    QFETCH(int, code);
    QFETCH(QString, error);
    const ChannelMap::Result r = ChannelMap::parse(R"({"channels": {
        "17": {"name": "plunger P1", "min": 100, "max": 800, "volts_per_code": 0.00244,
               "volts_at_zero": -1.25},
        "4": {"volts_per_code": -0.001, "volts_at_zero": 1.0}}})",
        "m.json");
    QVERIFY2(r.ok, qPrintable(r.error));
    int got = -1;
    QString why;
    const bool ok = r.map.codeForVolts(channel, volts, &got, &why);
    // A code of -1 in the row means refusal, so the sign alone says which result is expected.
    QCOMPARE(ok, code >= 0);
    if (ok)
        QCOMPARE(got, code);
    else
        QVERIFY2(why.startsWith(error), qPrintable(why));
}

void TestChannelMap::voltsShown()
{
    const ChannelMap::Result r = ChannelMap::parse(R"({"channels": {"1": {"min": 100,
        "max": 800, "max_step": 20, "step_ms": 15, "volts_per_code": 0.002, "volts_at_zero": -1}}})",
        "m.json");
    QVERIFY2(r.ok, qPrintable(r.error));
    // QCOMPARE allows doubles a relative error only, which is nothing at 0, so -1 + 0.002 * 500
    // has to come out as exactly 0.
    QCOMPARE(r.map.volts(1, 500), 0.0);
    // The volts are those of the two limits: -1 + 0.002 * 100 = -0.8 and -1 + 0.002 * 800 = 0.6.
    QCOMPARE(r.map.describe(1),
        QStringLiteral("min 100, max 800, max step 20, 15 ms a step, -0.8000 V to 0.6000 V"));
    // A channel without a wait and without volts leaves both parts out of the text.
    QCOMPARE(r.map.describe(2), QStringLiteral("min 0, max 1023, max step 1023"));
}

void TestChannelMap::voltsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("volts");
    QTest::newRow("plain") << "1.25" << true << 1.25;
    QTest::newRow("unit") << "1.25V" << true << 1.25;
    QTest::newRow("unit after a blank") << "-0.5 v" << true << -0.5;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("unit only") << "V" << false << 0.0;
    // Taking off the V leaves "5m", which has to fail; read as 5 it would be a thousand times too
    // high.
    QTest::newRow("millivolts are not volts") << "5mV" << false << 0.0;
    // Usual text-to-double conversions accept "nan", so it needs a refusal of its own: a
    // comparison with a limit is false for it either way.
    QTest::newRow("not a number") << "nan" << false << 0.0;
}

void TestChannelMap::voltsText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, volts);
    double got = 0;
    QCOMPARE(kr508::parseVoltsText(text, &got), ok);
    if (ok)
        QCOMPARE(got, volts);
}

void TestChannelMap::voltsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted, channel 1 at code 500, 256 at 250

    // One text covers several freedoms of the format: a comment line, CRLF line ends, commas with
    // blanks, and a unit with or without a blank before it. The last cell differs, so values read
    // out of order show up.
    QByteArray grid = "# volts\r\n";
    for (int row = 0; row < 16; ++row) {
        QByteArrayList cells;
        for (int col = 0; col < 16; ++col)
            cells << (row == 15 && col == 15 ? "0.25 V" : "0.5V");
        grid += cells.join(", ") + "\r\n";
    }
    QTest::newRow("grid with units") << grid << QString();
    QByteArray lines;
    for (int i = 0; i < 255; ++i)
        lines += "0.5\n";
    QTest::newRow("one value short") << lines << "v.txt:256: 255 values, expected 256";
    QTest::newRow("one value too many") << lines + "0.5\n0.25\n0.5\n"
                                        << "v.txt:257: more than 256";
    QByteArray bad = lines;
    bad.replace(0, 3, "abc");
    QTest::newRow("not a voltage") << bad + "0.25\n"
                                   << "v.txt:1: 'abc' is not a voltage";
    QByteArray high = lines + "0.9\n"; // channel 256 stops at 0.8 V
    QTest::newRow("above a channel's max")
        << high << "v.txt:256: channel 256: 0.9000 V is code 900, above its max 800";
}

void TestChannelMap::voltsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    // Channel 256 sets just its max and takes 0.001 volts a code from the defaults, so 0.5 V is
    // code 500 and 0.25 V is code 250.
    const ChannelMap::Result r = ChannelMap::parse(
        R"({"defaults": {"volts_per_code": 0.001}, "channels": {"256": {"max": 800}}})", "m.json");
    QVERIFY2(r.ok, qPrintable(r.error));
    const kr508::VoltsResult v = kr508::parseVoltsFile(text, "v.txt", r.map);
    QCOMPARE(v.ok, error.isEmpty());
    if (v.ok) {
        QCOMPARE(v.codes[0], 500);
        QCOMPARE(v.codes[255], 250);
    } else {
        QVERIFY2(v.error.startsWith(error), qPrintable(v.error));
    }
}

QTEST_GUILESS_MAIN(TestChannelMap)
#include "tst_channelmap.moc"
