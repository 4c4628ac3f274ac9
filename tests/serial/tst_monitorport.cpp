// kr508ctl monitor and characterize on a serial line to kr508-board, on the real clock: the
// samples' values and spacing, a noisy ADC's mean and spread, the model's gain and offset found
// again; and a script whose board stops mid-run, its frame marked not written.
#include "ctltestsupport.h"
#include "journalformat.h"
#include "serialsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

using ctltest::CtlSandbox;
using ctltest::Result;

namespace {

// The board is a process of its own: on a loaded machine it may answer late.
constexpr int kBoardWaitMs = 10000;

QJsonObject jsonOf(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// A sandbox on the real clock and sleeps, whose recording files stay in its directory.
struct RealTimeBox : CtlSandbox
{
    RealTimeBox()
    {
        platform::setClock({});
        platform::setSleeper({});
        firstByteWaitMs = kBoardWaitMs;
    }
};

// DAC 3 on channel 5, channel 5 at code.
void setUp(RealTimeBox &box, const QString &port, int code)
{
    QCOMPARE(box.run({ "regs", "--dac", "3", "--channel", "5", "--port", port }).status, 0);
    QString codes;
    for (int ch = 1; ch <= 256; ++ch)
        codes += QStringLiteral("%1\n").arg(ch == 5 ? code : 0);
    box.write(QStringLiteral("c.txt"), codes.toLatin1());
    QCOMPARE(
        box.run({ "send", "--command", "different", "--codes", "c.txt", "--port", port }).status,
        0);
}

} // namespace

class MonitorPortTest : public QObject
{
    Q_OBJECT

private slots:
    void fiveSamplesFiftyMsApart();
    void noisyAdcHasTheModelsMeanAndSpread();
    void characterizeFindsTheModel();
    void boardStoppedMidScript();
};

void MonitorPortTest::fiveSamplesFiftyMsApart()
{
    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    RealTimeBox box;
    setUp(box, board.path(), 700);
    const Result r = box.run({ "monitor", "--dac", "3", "--interval", "50", "--count", "5",
        "--json", "--port", board.path() });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 5);
    QDateTime previous;
    for (const QString &line : lines) {
        const QJsonObject o = jsonOf(line);
        QCOMPARE(o.value("dac").toInt(), 3);
        QCOMPARE(o.value("fields").toObject().value("ADC_OUT").toInt(), 700);
        QCOMPARE(o.value("fields").toObject().value("D_FB").toInt(), 700);
        QCOMPARE(o.value("fields").toObject().value("CH_TEST").toInt(), 5);
        const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY2(time.isValid(), qPrintable(line));
        if (previous.isValid())
            QVERIFY2(previous.msecsTo(time) >= 40, qPrintable(line));
        previous = time;
    }
    board.stop();
}

void MonitorPortTest::noisyAdcHasTheModelsMeanAndSpread()
{
    BoardProcess board({ "--adc", "noise=2,seed=11" });
    QVERIFY(!board.path().isEmpty());
    RealTimeBox box;
    setUp(box, board.path(), 500);
    constexpr int kSamples = 100;
    const Result r = box.run({ "monitor", "--dac", "3", "--interval", "20", "--count",
        QString::number(kSamples), "--csv", "--port", board.path() });
    QCOMPARE(r.status, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), kSamples + 1);
    const int adcColumn = lines.first().split(QLatin1Char(',')).indexOf(QStringLiteral("ADC_OUT"));
    QVERIFY(adcColumn > 0);
    double sum = 0, sumSq = 0;
    for (int i = 1; i <= kSamples; ++i) {
        const double x = lines[i].split(QLatin1Char(',')).value(adcColumn).toDouble();
        sum += x;
        sumSq += x * x;
    }
    const double mean = sum / kSamples;
    const double spread = std::sqrt(sumSq / kSamples - mean * mean);
    // The model: 500 + normal noise of 2 LSB, rounded (variance 4 + 1/12). For 100 samples the
    // standard error of the mean is 0.2 and of the spread 0.14; tolerances are about 3.5 of them.
    QVERIFY2(qAbs(mean - 500) < 0.7, qPrintable(QString::number(mean)));
    QVERIFY2(qAbs(spread - std::sqrt(4 + 1.0 / 12)) < 0.5, qPrintable(QString::number(spread)));
    board.stop();
}

void MonitorPortTest::characterizeFindsTheModel()
{
    BoardProcess board({ "--adc", "gain=0.98,offset=5,missing=300" });
    QVERIFY(!board.path().isEmpty());
    RealTimeBox box;
    const Result r = box.run({ "characterize", "--dac", "3", "--channel", "5", "--from", "250",
        "--to", "350", "--json", "--port", board.path() });
    QCOMPARE(r.status, 0);
    const QJsonObject fit = jsonOf(r.outLines().last());
    // Over 101 whole readings the fitted line lies within these of the model's.
    QVERIFY2(qAbs(fit.value("gain").toDouble() - 0.98) < 0.01, qPrintable(r.outLines().last()));
    QVERIFY2(qAbs(fit.value("offset").toDouble() - 5) < 3, qPrintable(r.outLines().last()));
    QCOMPARE(fit.value("missing_codes").toArray(), QJsonArray { 300 });
    QCOMPARE(fit.value("d_fb_differs").toInt(), 0);
    board.stop();
}

// The board goes away while the script waits: the frame after is recorded but not written, and
// the journal, decode and its JSON say so.
void MonitorPortTest::boardStoppedMidScript()
{
    auto board = std::make_unique<BoardProcess>();
    QVERIFY(!board->path().isEmpty());
    RealTimeBox box;
    box.write(QStringLiteral("script.txt"),
        "send --command same --value 100\nwait 200ms\nsend --command same --value 200\n");
    platform::setSleeper([&board](unsigned ms) {
        if (ms == 200 && board)
            board.reset(); // SIGTERM and waited for
        else
            QThread::msleep(ms);
    });
    const Result r = box.run({ "run", "script.txt", "--port", board->path() });
    QVERIFY2(r.status != 0, qPrintable(r.out + r.err));
    QCOMPARE(box.recordingFiles().size(), 1);
    const QString name = box.recordingFiles().first();

    QFile journal(box.path(kr508::journalNameFor(name)));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QList<QJsonObject> frames;
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == QLatin1String("frame"))
            frames << o;
    }
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].value("written").toBool(), true);
    QCOMPARE(frames[1].value("written").toBool(), false);
    QCOMPARE(frames[1].value("reason").toString(), QStringLiteral("write-failed"));

    const Result decoded = box.run({ "decode", name });
    QCOMPARE(decoded.outLines().size(), 2);
    QVERIFY(!decoded.outLines().at(0).contains(QLatin1String("NOT SENT")));
    QVERIFY2(decoded.outLines().at(1).contains(QLatin1String("NOT SENT (write-failed)")),
        qPrintable(decoded.out));
    const Result json = box.run({ "decode", "--json", name });
    QCOMPARE(jsonOf(json.outLines().at(1)).value("written").toBool(true), false);
}

QTEST_GUILESS_MAIN(MonitorPortTest)
#include "tst_monitorport.moc"
