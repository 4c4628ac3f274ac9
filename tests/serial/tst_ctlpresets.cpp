// kr508ctl preset on kr508-board over a pseudo-terminal, under a map with max_step 50: a preset
// saved from what the board holds, compared after a move (diff's exit status), applied back in
// frames within max_step (the recording and the board's own count), a preset above a channel's
// max refused whole with nothing sent, --dry-run sending nothing.
#include "ctltestsupport.h"
#include "recorddecoder.h"
#include "serialsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using ctltest::CtlSandbox;
using ctltest::Result;

namespace {
// The board is a process of its own: on a loaded machine it may answer late.
constexpr int kBoardWaitMs = 10000;
} // namespace

class CtlPresetsTest : public QObject
{
    Q_OBJECT

private slots:
    void saveDiffApply();
    void presetFiles_data();
    void presetFiles();
};

void CtlPresetsTest::saveDiffApply()
{
    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    CtlSandbox box;
    box.firstByteWaitMs = kBoardWaitMs;
    box.write(QStringLiteral("map.json"),
        R"({"defaults": {"max": 800, "max_step": 50, "step_ms": 20}, "channels": {"9": {"max": 700}}})");
    const QStringList on { "--port", board.path(), "--channels", box.path("map.json") };

    QCOMPARE(box.run(QStringList { "send", "--command", "same", "--value", "300" } + on).status, 0);
    const Result saved = box.run(QStringList { "preset", "save", "rest", "--note", "rest" } + on);
    QVERIFY2(saved.status == 0, qPrintable(saved.err));
    QVERIFY(QFile::exists(box.path("data/kr508/presets/rest.json")));
    QCOMPARE(box.run(QStringList { "send", "--command", "same", "--value", "600" } + on).status, 0);

    // 600 -> 300 on every channel: 300 codes at 50 a frame.
    const Result diff = box.run(QStringList { "preset", "diff", "rest" } + on);
    QCOMPARE(diff.status, 1);
    const QStringList lines = diff.outLines();
    QCOMPARE(lines.filter(QStringLiteral(": 600 \u2192 300")).size(), 256);
    QVERIFY2(lines.last().contains(QLatin1String("256 channels differ, largest step 300")),
        qPrintable(lines.last()));
    QVERIFY2(lines.last().contains(QLatin1String("6 frames through the gate, 100 ms")),
        qPrintable(lines.last()));
    const Result json = box.run(QStringList { "preset", "diff", "rest", "--json" } + on);
    QCOMPARE(json.status, 1);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o.value("frames").toInt(), 6);
    QCOMPARE(o.value("changes").toArray().size(), 256);

    const int sentBefore = box.transmitLines().size();
    const Result dry = box.run(QStringList { "preset", "apply", "rest", "--dry-run" } + on);
    QCOMPARE(dry.status, 0);
    QCOMPARE(box.transmitLines().size(), sentBefore);

    // Above channel 9's max: refused whole, nothing sent.
    QCOMPARE(box.run({ "preset", "save", "hot", "--value", "750" }).status, 0);
    const Result hot = box.run(QStringList { "preset", "apply", "hot" } + on);
    QCOMPARE(hot.status, 2);
    QVERIFY2(
        hot.err.contains(QLatin1String("channel 9: 750 above its max 700")), qPrintable(hot.err));
    QCOMPARE(box.transmitLines().size(), sentBefore);

    const Result applied = box.run(QStringList { "preset", "apply", "rest" } + on);
    QVERIFY2(applied.status == 0, qPrintable(applied.err));
    QCOMPARE(box.run(QStringList { "preset", "diff", "rest" } + on).status, 0);

    // The recording: six frames, none moving a channel more than 50, the last at 300.
    QVector<DecodedRecord> frames;
    const QStringList recorded = box.recordedLines();
    QByteArray tail;
    for (const QString &line :
        recorded.mid(recorded.size() - (box.transmitLines().size() - sentBefore)))
        tail += line.toLatin1() + '\n';
    for (const DecodedRecord &r : RecordDecoder::decodeText(tail, "rec", true)) {
        if (r.kind == DecodedRecord::Kind::Frame && r.good())
            frames << r;
    }
    QCOMPARE(frames.size(), 6);
    QVector<int> previous(256, 600);
    for (const DecodedRecord &r : frames) {
        for (int i = 0; i < 256; ++i)
            QVERIFY(std::abs(r.codes[i] - previous[i]) <= 50);
        previous = r.codes;
    }
    QCOMPARE(previous, QVector<int>(256, 300));

    const QString stats = board.stop();
    // Two sends of 6 frames each, and the six of the preset.
    QCOMPARE(BoardProcess::frames(stats, true), 18);
    QCOMPARE(BoardProcess::frames(stats, false), 0);
    QCOMPARE(BoardProcess::codes(stats), QVector<int>(256, 300));
}

void CtlPresetsTest::presetFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QByteArray codes = "[";
    for (int i = 0; i < 256; ++i)
        codes += (i ? "," : "") + QByteArray::number(i == 17 ? 1024 : 0);
    codes += "]";
    QTest::newRow("truncated") << QByteArray(R"({"format": "kr508-preset", "version": 1, "na)")
                               << "not JSON";
    QTest::newRow("a code 1024")
        << QByteArray(R"({"format": "kr508-preset", "version": 1, "name": "x", "codes": )") + codes
            + "}"
        << "channel 18: 1024 is not a code 0 to 1023";
}

void CtlPresetsTest::presetFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    CtlSandbox box;
    box.write(QStringLiteral("bad.json"), bytes);
    const QStringList runs[] = { { "preset", "show", box.path("bad.json") },
        { "preset", "apply", box.path("bad.json"), "--port", "/nonexistent" } };
    for (const QStringList &run : runs) {
        const Result r = box.run(run);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(box.path("bad.json") + QStringLiteral(": ") + reason),
            qPrintable(r.err));
    }
    const Result d = box.run({ "preset", "diff", box.path("bad.json"), "--port", "/nonexistent" });
    QCOMPARE(d.status, 2);
    const Result name = box.run({ "preset", "save", "a/b", "--value", "1" });
    QCOMPARE(name.status, 2);
    QVERIFY2(name.err.contains(QLatin1String("'a/b' has a path separator")), qPrintable(name.err));
}

QTEST_GUILESS_MAIN(CtlPresetsTest)
#include "tst_ctlpresets.moc"
