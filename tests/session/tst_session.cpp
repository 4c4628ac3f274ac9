// The board's session on the stand-in: the worked frames through open, send, configure, read and
// close; every fault as a value, whatever the message handler does with the log; the recording
// file it names; the codes the board holds; and its frames and reads on its queue of work.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "logcapture.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "session.h"
#include "standin_qt.h"
#include "workedframes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kr508::Fault;
using kr508::Session;

// QFETCH and value<Fault>() carry the kind through QVariant, which needs this registration. The
// macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(Fault::Kind)

namespace {

// The digits are the time Sandbox pins, 2024-01-02 03:04:05. Change the two together, or each
// comparison with the recording file's name fails.
const QString kFileName = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");

QByteArray bytes(const worked::Bytes &b)
{
    return standin::toQByteArray(b);
}

// A file that cannot be opened gives an empty list, so a test sees it as a wrong line count. Empty
// parts are skipped so that a newline after the last record does not count as a line.
QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

kr508::Codes allCodes(int value)
{
    kr508::Codes c;
    c.fill(value);
    return c;
}

// A fresh current directory, the clock pinned at the worked examples' time, sleeps recorded
// instead of spent, one bridge at index 0.
class Sandbox
{
public:
    // m_origin is taken in the initialiser list, before the body changes directory. The tests
    // declare their Sandbox before their Session, so the session is destroyed while the pinned
    // clock, the sleeper and the folder are still in place.
    Sandbox()
        : m_origin(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        platform::setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
        // The lambda keeps a pointer to this object, so the sleeper must be replaced before the
        // Sandbox goes away; the destructor does that.
        platform::setSleeper([this](unsigned ms) { sleeps << ms; });
        ch347sim_default();
    }
    // The body runs before m_dir is destroyed, so the process has already left the folder when
    // QTemporaryDir deletes it. Some systems refuse to remove a process's current directory.
    ~Sandbox()
    {
        QDir::setCurrent(m_origin);
        platform::setClock({});
        platform::setSleeper({});
    }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Requested waits in milliseconds, in the order they were asked for.
    QList<unsigned> sleeps;

private:
    QTemporaryDir m_dir;
    QString m_origin;
};

} // namespace

// Each test builds its own Sandbox and Session, so there is no init or cleanup slot and no test
// relies on another. Qt Test pairs faults_data() with faults() by name and runs faults() once per
// row.
class SessionTest : public QObject
{
    Q_OBJECT

private slots:
    void workedFramesThroughOpenSendConfigureReadClose();
    void recordFileIsTheOneTheServiceOpened();
    void faults_data();
    void faults();
    void faultsReachTheCallerWhateverTheLogHandlerDoes();
    void recordFailureClosesOnlyWhenRequired();
    void lostRecordIsReportedButTheFrameIsHeld();
    void deviceFoundGoneIsReported();
    void tableWithACodeOutOfRangeIsRefusedWhole();

    void itemSpanningTurnsKeepsTheNextWaiting();
};

void SessionTest::workedFramesThroughOpenSendConfigureReadClose()
{
    Sandbox box;
    Session s;
    QSignalSpy written(&s, &Session::frameWritten);
    QSignalSpy replies(&s, &Session::replyReceived);
    QSignalSpy files(&s, &Session::recordFileChanged);
    // Asked before the first frame because a board that holds all zeros and one that was never
    // sent anything must be told apart; after the first send the held codes are indeed all zero.
    QVERIFY(!s.hasHeldCodes());

    QVERIFY2(s.open({}, {}), qPrintable(s.lastFault().text));
    QVERIFY(s.isOpen());
    QCOMPARE(s.identity(), QStringLiteral("0"));
    QCOMPARE(s.recordFile(), box.path(kFileName));
    QCOMPARE(files.size(), 1);

    int counter = 0;
    QVERIFY(s.sendVoltage(1, 0xAA, 0xAA, &counter));
    QCOMPARE(counter, 1);
    QVERIFY(s.hasHeldCodes());
    QCOMPARE(s.heldCodes(), allCodes(0));

    // These fields have to give the bytes of worked::icdRegisterConfig(), which the comparison of
    // the whole UART stream below expects as its second frame.
    icd::RegConfig config;
    config.dacNumber = 1;
    config.channel = 0x10;
    config.enTadc = true;
    config.fbkEn = true;
    config.icon18 = 2;
    config.nClkDiv18 = 1;
    QVERIFY(s.configureRegisters(config, &counter));
    QCOMPARE(counter, 2);

    // setCodes() changes only the table for the next voltage frame. The held codes follow when a
    // frame goes out, so they go from 0 to 512 at the send, not here.
    s.setCodes(allCodes(512));
    QCOMPARE(s.heldCodes(), allCodes(0)); // nothing sent yet
    QVERIFY(s.sendVoltage(2, 1, 2, &counter));
    QCOMPARE(s.heldCodes(), allCodes(512));

    const kr508::RegisterReading r = s.readRegisters(3);
    QVERIFY2(r.fault.ok(), qPrintable(r.fault.text));
    QCOMPARE(r.dac, 3);
    QCOMPARE(r.reply.size(), 7);
    // A char may be signed, so the byte is cast to unsigned before it is widened to int.
    QCOMPARE(int(static_cast<uint8_t>(r.reply.at(6))), 3); // the board echoes the DAC number
    QCOMPARE(r.time, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // The one wait so far is the 10 ms of the register read; the three frames before it waited for
    // nothing. The list is compared before close(), so a wait made there would not show.
    QCOMPARE(box.sleeps, QList<unsigned> { 10 });
    QCOMPARE(replies.size(), 1);
    QVERIFY(s.close());
    QVERIFY(!s.isOpen());

    QCOMPARE(standin::uartBytes(),
        bytes(worked::icdZeroParameters()) + bytes(worked::icdRegisterConfig())
            + bytes(worked::icdSameValueGroupB()) + bytes(worked::icdRegisterRead3()));
    // Two voltage frames, one configuration and the read request. They share one counter, which is
    // why the request is reported as frame 4.
    QCOMPARE(written.size(), 4);
    QCOMPARE(written.at(3).at(0).toInt(), 4);
    QCOMPARE(written.at(3).at(1).toInt(), 5);
    QCOMPARE(written.at(3).at(2).toByteArray(), bytes(worked::icdRegisterRead3()));

    // Four frames sent, the reply received: five lines, the last one "rx".
    const QStringList lines = linesOf(s.recordFile());
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(0).startsWith(QLatin1String(
        "2024-01-02 03:04:05 tx data: 9F E4 01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00")));
    QVERIFY(lines.at(4).startsWith(QLatin1String("2024-01-02 03:04:05 rx data: ")));
}

// A file in the folder that sorts after ours, and a change of directory afterwards, leave the
// name alone: it is what the service created.
void SessionTest::recordFileIsTheOneTheServiceOpened()
{
    Sandbox box;
    QFile later(box.path(QStringLiteral("KR508_UART_SPI_Data_Recording_20991231_235959.txt")));
    QVERIFY(later.open(QIODevice::WriteOnly));
    later.close();

    Session s;
    QVERIFY(s.open({}, {}));
    QVERIFY(s.sendVoltage(1, 0xAA, 0xAA));
    const QString home = QDir::currentPath();
    // Away from the folder, a relative name would resolve to another place, so the comparison that
    // follows holds only for an absolute path fixed earlier.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QCOMPARE(s.recordFile(), box.path(kFileName));
    QVERIFY(QDir::setCurrent(home));
    QCOMPARE(linesOf(s.recordFile()).size(), 1);
    // The decoy stays empty: the record went to the session's own file and not to the last name in
    // the folder.
    QCOMPARE(later.size(), 0);
}

void SessionTest::faults_data()
{
    QTest::addColumn<QString>("failing"); // a vendor call made to fail, or "detach", "closed"
    // One of "open", "open listed", "send", "send 4" or "read". faults() branches on these exact
    // strings, and anything unknown that does not start with "open" is treated as a plain send.
    QTest::addColumn<QString>("action");
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("no bridge") << "detach"
                               << "open" << Fault::Kind::NoDevice << "not find uart device!";
    QTest::newRow("open refused") << "CH347Uart_Open"
                                  << "open listed" << Fault::Kind::OpenFailed
                                  << "cannot open the UART (>>0#Open Device...Failed)";
    QTest::newRow("line refused")
        << "CH347Uart_Init"
        << "open" << Fault::Kind::LineFailed
        << "set uart para failed! (Uart_Set failure,Baudrate:115200,DataSize:8,Parity:0,"
           "StopBits:0,Timeout:0)";
    QTest::newRow("write fails")
        << "CH347Uart_Write"
        << "send" << Fault::Kind::WriteFailed
        << "the frame was not written (frame:1,Uart_Write 0Bytes failure.)";
    QTest::newRow("closed") << "closed"
                            << "send" << Fault::Kind::NotOpen
                            << "frame 1 not sent: the UART is closed";
    QTest::newRow("read fails") << "CH347Uart_Read"
                                << "read" << Fault::Kind::ReadFailed
                                << "read reg para failed! (CH347Uart_Read 0B failure.)";
    QTest::newRow("request not written")
        << "CH347Uart_Write"
        << "read" << Fault::Kind::WriteFailed
        << "the frame was not written (frame:1,Uart_Write 0Bytes failure.)";
    // An empty first column means no call is made to fail: the command number alone causes the
    // refusal. The 170 in the text is 0xAA, the selector faults() passes, in decimal.
    QTest::newRow("command out of range")
        << ""
        << "send 4" << Fault::Kind::Refused
        << "the service refused command 4 with selectors 170, 170";
}

void SessionTest::faults()
{
    QFETCH(QString, failing);
    QFETCH(QString, action);
    QFETCH(Fault::Kind, kind);
    QFETCH(QString, text);

    Sandbox box;
    LogCapture log;
    Session s;
    QSignalSpy faults(&s, &Session::faultOccurred);
    QSignalSpy lost(&s, &Session::frameLost);
    QSignalSpy written(&s, &Session::frameWritten);
    // For a plain open the failure must be armed beforehand. For send and read it is armed after a
    // good open, otherwise the setup itself could use it up.
    if (action == QLatin1String("open")) {
        if (failing == QLatin1String("detach"))
            ch347sim_detach(0);
        else
            ch347sim_fail(failing.toLatin1().constData(), 1);
    }

    if (action == QLatin1String("open listed")) {
        // The list is built first: the refusal is the open's, not the probe's.
        QCOMPARE(s.listDevices().size(), 1);
        ch347sim_fail(failing.toLatin1().constData(), 1);
        QVERIFY(!s.openListed(0));
        QVERIFY(!s.isOpen());
    }
    // A listed open has already failed by now. Calling open() as well would replace the fault
    // under test, so that action goes straight to the checks.
    const bool opened = action == QLatin1String("open listed") ? false : s.open({}, {});
    if (action.startsWith(QLatin1String("open"))) {
        QVERIFY(!opened);
        QVERIFY(!s.isOpen());
        // A failed open must not leave the bridge's UART open, even when the opening worked and
        // only the line settings were refused.
        QCOMPARE(ch347sim_uart_is_open(0), 0);
    } else {
        QVERIFY(opened);
        if (failing == QLatin1String("closed"))
            s.close();
        else if (!failing.isEmpty())
            ch347sim_fail(failing.toLatin1().constData(), 1);
        if (action == QLatin1String("read")) {
            const kr508::RegisterReading r = s.readRegisters(1);
            QCOMPARE(r.fault.kind, kind);
            QCOMPARE(r.fault.text, text);
        } else {
            QVERIFY(!s.sendVoltage(action == QLatin1String("send 4") ? 4 : 1, 0xAA, 0xAA));
            QCOMPARE(written.size(), 0);
            QVERIFY(!s.hasHeldCodes());
            // A refused command never became a frame, so nothing is reported lost. A failed write
            // or a closed UART loses exactly one frame.
            QCOMPARE(lost.size(), kind == Fault::Kind::Refused ? 0 : 1);
        }
    }
    // The same fault has to be found in each place a caller may look: the last fault, the signal
    // and, for a read, the returned reading.
    QCOMPARE(s.lastFault().kind, kind);
    QCOMPARE(s.lastFault().text, text);
    QVERIFY(!faults.isEmpty());
    QCOMPARE(faults.first().at(0).value<Fault>().kind, kind);
}

// No handler reads the drivers' lines: a handler that drops them all changes nothing, and a line
// that reads like a failed write does not make a good frame fail.
void SessionTest::faultsReachTheCallerWhateverTheLogHandlerDoes()
{
    Sandbox box;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    {
        Session s;
        QVERIFY(s.open({}, {}));
        // The failure is armed for one call only, so the first send fails and the second, after
        // the misleading log line, goes through.
        ch347sim_fail("CH347Uart_Write", 1);
        QVERIFY(!s.sendVoltage(1, 0xAA, 0xAA));
        QCOMPARE(s.lastFault().kind, Fault::Kind::WriteFailed);
        qDebug().nospace() << QStringLiteral("frame:9,Uart_Write 0Bytes failure.");
        QVERIFY2(s.sendVoltage(1, 0xAA, 0xAA), qPrintable(s.lastFault().text));
        // A successful send also clears the fault the failed one left behind.
        QVERIFY(s.lastFault().ok());
    }
    qInstallMessageHandler(previous);
}

void SessionTest::recordFailureClosesOnlyWhenRequired()
{
    // With true, open() fails and the UART is closed again; with false, open() succeeds without a
    // recording file. Both raise exactly one RecordFailed signal.
    for (const bool required : { true, false }) {
        Sandbox box;
        LogCapture log;
        // A folder where the recording file would go.
        QVERIFY(QDir().mkdir(kFileName));
        Session s;
        s.setRecordRequired(required);
        QSignalSpy faults(&s, &Session::faultOccurred);
        QCOMPARE(s.open({}, {}), !required);
        QCOMPARE(s.isOpen(), !required);
        QCOMPARE(faults.size(), 1);
        QCOMPARE(faults.at(0).at(0).value<Fault>().kind, Fault::Kind::RecordFailed);
        QVERIFY(s.recordFile().isEmpty());
        if (required) {
            QCOMPARE(s.lastFault().kind, Fault::Kind::RecordFailed);
            QVERIFY(
                s.lastFault().text.startsWith(QLatin1String("new Data Recording File failed!")));
            QCOMPARE(ch347sim_uart_is_open(0), 0);
            QVERIFY(standin::uartBytes().isEmpty());
        } else {
            // The window's way: the frame goes out; its record has nowhere to go.
            QVERIFY(!s.sendVoltage(1, 0xAA, 0xAA));
            QCOMPARE(s.lastFault().kind, Fault::Kind::RecordLost);
            QCOMPARE(ch347sim_frames(0, 1), 1);
            QVERIFY(s.hasHeldCodes());
        }
    }
}

void SessionTest::lostRecordIsReportedButTheFrameIsHeld()
{
    Sandbox box;
    LogCapture log;
    Session s;
    QVERIFY(s.open({}, {}));
    s.setCodes(allCodes(7));
    // The file gives way to a folder of its name: the record cannot be written.
    QVERIFY(QFile::remove(kFileName));
    QVERIFY(QDir().mkdir(kFileName));
    int counter = 0;
    // False here does not mean the frame stayed behind: it was sent and only its record is
    // missing. A caller that resends on false would send it twice, so the fault's kind has to be
    // checked.
    QVERIFY(!s.sendVoltage(2, 0xAA, 0xAA, &counter));
    QCOMPARE(s.lastFault().kind, Fault::Kind::RecordLost);
    QCOMPARE(s.lastFault().text,
        QStringLiteral("frame 1 was sent but could not be written to the recording file %1")
            .arg(box.path(kFileName)));
    QCOMPARE(ch347sim_frames(0, 1), 1);
    QCOMPARE(s.heldCodes(), allCodes(7));
}

// Whoever finds the device gone (the window's watch), the session reports it as a value.
void SessionTest::deviceFoundGoneIsReported()
{
    Sandbox box;
    LogCapture log;
    Session s;
    QSignalSpy lost(&s, &Session::deviceLost);
    QVERIFY(s.open({}, {}));
    DRV_Uart *uart = s.service()->icd_uart;
    QVERIFY(uart->Uart_isPresent());
    ch347sim_detach(0);
    QVERIFY(!uart->Uart_isPresent());
    uart->Uart_markLost();
    // The presence checks and Uart_markLost() together give one signal, not one for each time the
    // absence is noticed.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost.at(0).at(0).value<Fault>().kind, Fault::Kind::DeviceLost);
    QCOMPARE(lost.at(0).at(0).value<Fault>().text, QStringLiteral(">>0#Device lost"));
    QCOMPARE(s.lastFault().kind, Fault::Kind::DeviceLost);
    QVERIFY(!s.isOpen());
}

void SessionTest::tableWithACodeOutOfRangeIsRefusedWhole()
{
    Sandbox box;
    Session s;
    // 1023 is the highest code accepted. The loop then tries the nearest values outside the range,
    // 1024 and -1.
    QVERIFY(s.setCodes(allCodes(1023)));
    for (const int bad : { 1024, -1 }) {
        kr508::Codes codes = allCodes(5);
        // Index 200 is channel 201 in the message, since channels count from 1. The 200 valid
        // fives before it must not be kept either, so codes() still has to return 1023 throughout.
        codes[200] = bad;
        QVERIFY(!s.setCodes(codes));
        QCOMPARE(s.lastFault().kind, Fault::Kind::Refused);
        QCOMPARE(s.lastFault().text,
            QStringLiteral("code %1 of channel 201 is outside 0-1023").arg(bad));
        QCOMPARE(s.codes(), allCodes(1023));
    }
}

// A ramp of frames step_ms apart, then a register read behind it: the read comes after the last
// frame, the waits are the platform's (recorded here, never spent).
void SessionTest::itemSpanningTurnsKeepsTheNextWaiting()
{
    Sandbox box;
    Session s;
    // Makes the queue's own waits go through the platform's sleeper, which is how the two 25 ms
    // steps reach box.sleeps.
    s.queue().setTimersSleep(true);
    QVERIFY(s.open({}, {}));
    QStringList order;
    // A named std::function, because the lambda has to call itself. The queued steps refer to it
    // and to the locals by reference, so the queue must be run until idle before this function
    // returns.
    std::function<void(kr508::WorkQueue::Done, int)> step
        = [&](kr508::WorkQueue::Done done, int value) {
              s.setCodes(allCodes(value));
              s.sendVoltage(2, 0xAA, 0xAA);
              order << QStringLiteral("frame %1").arg(value);
              if (value == 300) {
                  done();
                  return;
              }
              // done and value are copied because this call returns before the next step runs. The
              // item stays unfinished until done() is called at 300, and that keeps the read
              // waiting.
              done.after(25, [&, done, value] { step(done, value + 100); });
          };
    s.queue().enqueue([&](kr508::WorkQueue::Done done) { step(done, 100); });
    s.queue().enqueue([&](kr508::WorkQueue::Done done) {
        order << QStringLiteral("read %1").arg(s.readRegisters(1).reply.size());
        done();
    });
    // enqueue() starts the first item at once and runs it up to its first wait, so one frame is
    // out before the queue is run and the read has not begun.
    QCOMPARE(order, QStringList { "frame 100" });
    QVERIFY(s.queue().runUntilIdle(1000));
    QCOMPARE(order, (QStringList { "frame 100", "frame 200", "frame 300", "read 7" }));
    // Two gaps between three frames, 100 to 200 and 200 to 300, then the register read's own 10
    // ms.
    QCOMPARE(box.sleeps, (QList<unsigned> { 25, 25, 10 }));
    QCOMPARE(s.heldCodes(), allCodes(300));
    // Three ramp frames and the read request. The request carries no codes, so the board still
    // holds 300.
    QCOMPARE(ch347sim_frames(0, 1), 4);
}

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
