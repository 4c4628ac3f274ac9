// Every outcome in view: a fault of each kind, made on the stand-in, shows in the status bar as a
// highlighted message and in the problem list; an operator's action that worked says so there.
#include "ch347sim.h"
#include "statusview.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidgetItem>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

// The recording file the window's first opening writes, by the fixture's pinned clock.
const char kRecordingFile[] = "KR508_UART_SPI_Data_Recording_20240102_030405.txt";

using Step = std::function<void(WindowFixture &)>;

} // namespace

// Lets a Step travel in a test data column, which stores its values as QVariant. The macro has to
// stand at global scope, after Step and outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class OutcomesTest : public QObject
{
    Q_OBJECT

private slots:
    void faultShown_data();
    void faultShown();
    void successesShown_data();
    void successesShown();
    void boxAndFaultListedOnce();
};

// Each cause drives a fresh window into one fault. The kind is the wording the problem list must
// show for it, and "mentions" is a piece of the problem's text, left empty where any non-empty
// text will do.
void OutcomesTest::faultShown_data()
{
    QTest::addColumn<Step>("cause");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mentions");

    // The simulator is reset after the window exists, so the refresh finds no device.
    QTest::newRow("no bridge") << Step([](WindowFixture &f) {
        ch347sim_reset();
        f.click("pushButton_uartRefreshDev");
    }) << "未找到设备"
                               << "";
    // The refresh comes before the failure is armed: the device is listed as usual and only
    // opening it goes wrong.
    QTest::newRow("open failed") << Step([](WindowFixture &f) {
        f.click("pushButton_uartRefreshDev");
        ch347sim_fail("CH347Uart_Open", 1);
        f.click("pushButton_uartOpenDev");
    }) << "打开失败"
                                 << "";
    // Opening has to succeed first, so that the fault belongs to the click that sets the line
    // parameters. The rows for writing and reading below arm their failure after opening for the
    // same reason.
    QTest::newRow("line refused") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        ch347sim_fail("CH347Uart_Init", 1);
        f.click("pushButton_uartSetPara");
    }) << "串口参数被拒绝"
                                  << "";
    QTest::newRow("frame not written") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        ch347sim_fail("CH347Uart_Write", 1);
        f.sendVoltage(0, 0, 0);
    }) << "写入失败"
                                       << "";
    // openUart is left out on purpose here: the frame must meet a device that is not open.
    QTest::newRow("frame on a closed device")
        << Step([](WindowFixture &f) { f.sendVoltage(0, 0, 0); }) << "设备未打开，未发送"
        << "";
    QTest::newRow("reply not read") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        ch347sim_fail("CH347Uart_Read", 1);
        f.click("pushButton_icdRegRead");
    }) << "读取失败"
                                    << "";
    QTest::newRow("reply too short") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        // The board answers late; two bytes are there when the reply is read.
        QCOMPARE(ch347sim_reply_delay(0, 1000), 1);
        // Arranged before the click, because the click sends the request and reads the reply in
        // one go. The two bytes 01 02 are all that is there to read.
        f.replyDuringNextWait(QByteArray::fromHex("0102"));
        f.click("pushButton_icdRegRead");
    }) << "回复不完整"
                                     << "";
    // A directory takes the recording's name before opening, so creating a file of that name
    // fails. The result of openUart is not checked, as this row is about the file alone.
    QTest::newRow("no recording file") << Step([](WindowFixture &f) {
        QVERIFY(QDir(f.dirPath()).mkdir(QLatin1String(kRecordingFile)));
        f.openUart();
    }) << "记录文件无法创建"
                                       << "";
    // Unlike the row above, the file is first created by a normal opening and then replaced by a
    // directory, so the failure comes when the frame is recorded. The problem's text must name the
    // file.
    QTest::newRow("record lost") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        QVERIFY(QFile::remove(f.dir().filePath(QLatin1String(kRecordingFile))));
        QVERIFY(QDir(f.dirPath()).mkdir(QLatin1String(kRecordingFile)));
        f.sendVoltage(0, 0, 0);
    }) << "记录丢失" << kRecordingFile;
    // The device is detached only after opening, and the check is called directly, so the row does
    // not depend on the timing of a periodic one.
    QTest::newRow("device lost") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        f.watchDevicesByHand();
        QCOMPARE(ch347sim_detach(0), 1);
        f.window().mw_checkDevices();
    }) << "设备断开"
                                 << "Device lost";
}

void OutcomesTest::faultShown()
{
    QFETCH(Step, cause);
    QFETCH(QString, kind);
    QFETCH(QString, mentions);

    WindowFixture f;
    cause(f);
    // Takes the boxes the fault raised; their wording is not judged here, only the status bar and
    // the list.
    f.takeBoxes();
    StatusView *status = f.window().mw_statusView();
    auto *message = f.window().findChild<QLabel *>(QStringLiteral("label_statusMessage"));
    QVERIFY(status->messageIsProblem());
    // The highlight is a style sheet on the label, so an empty one would mean the message looks
    // like ordinary text.
    QVERIFY(!message->styleSheet().isEmpty());
    QVERIFY(!status->problems().isEmpty());

    QStringList kinds;
    for (const StatusView::Problem &problem : status->problems())
        kinds << problem.kind;
    QVERIFY2(kinds.contains(kind), qPrintable(kinds.join(QLatin1String(" | "))));
    // The message must carry the kind's words, unless the newest problem has an empty kind: the
    // message may then be about that one.
    QVERIFY2(message->text().contains(kind) || kinds.last().isEmpty(), qPrintable(message->text()));

    // The count, clicked, lists them, the kind's words beside the system's text.
    auto *count = f.window().findChild<QToolButton *>(QStringLiteral("button_statusProblems"));
    // The number is the whole list's, so one problem reads "问题: 1". The wording is Chinese because
    // no row changes the language.
    QCOMPARE(count->text(), QStringLiteral("问题: %1").arg(status->problems().size()));
    count->click();
    auto *list = f.window().findChild<QTreeWidget *>(QStringLiteral("list_problems"));
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->topLevelItemCount(), status->problems().size());
    bool listed = false;
    for (int k = 0; k < list->topLevelItemCount(); ++k) {
        const QTreeWidgetItem *row = list->topLevelItem(k);
        // Column 1 holds the kind and column 2 the text. A matching row without text fails, since
        // the kind alone would not tell the operator what happened.
        if (row->text(1) == kind) {
            listed = true;
            QVERIFY(!row->text(2).isEmpty());
            if (!mentions.isEmpty())
                QVERIFY2(row->text(2).contains(mentions), qPrintable(row->text(2)));
        }
    }
    QVERIFY(listed);
    // One event, one entry.
    QCOMPARE(kinds.count(kind), 1);
    list->window()->close();
}

// Each expected message is only a beginning, because some go on with details, such as what was
// opened or read. The actions start from a fresh window, which fixes the frame numbers.
void OutcomesTest::successesShown_data()
{
    QTest::addColumn<Step>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("opened") << Step([](WindowFixture &f) { QVERIFY(f.openUart()); }) << "已打开 ";
    // Two frames are sent so that the number is seen to count: the message must say frame 2, with
    // the 256 codes of one table.
    QTest::newRow("voltage sent") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        f.sendVoltage(1, 0, 0);
        f.sendVoltage(2, 0, 0);
    }) << "已发送第2帧，256个码值";
    QTest::newRow("registers configured") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        f.click("pushButton_icdRegConfig");
    }) << "已发送第1帧：寄存器配置";
    QTest::newRow("registers read") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        f.click("pushButton_icdRegRead");
    }) << "已读回DAC 1的寄存器：";
    // Needs no device. All 256 cells must change, so the fresh table may not hold a 7 anywhere,
    // and the name given to the edit opens the message.
    QTest::newRow("table filled") << Step([](WindowFixture &f) {
        QVERIFY(f.window().mw_applyCodes(QVector<int>(256, 7), QStringLiteral("七")));
    }) << "七：改变了256个单元格";
    QTest::newRow("closed") << Step([](WindowFixture &f) {
        QVERIFY(f.openUart());
        f.click("pushButton_uartCloseDev");
    }) << "已关闭设备";
}

void OutcomesTest::successesShown()
{
    QFETCH(Step, action);
    QFETCH(QString, message);
    WindowFixture f;
    action(f);
    StatusView *status = f.window().mw_statusView();
    QVERIFY2(status->message().startsWith(message), qPrintable(status->message()));
    QVERIFY(!status->messageIsProblem());
    // Success also means silence elsewhere: an action that reports success but leaves a problem or
    // a box behind fails.
    QVERIFY(status->problems().isEmpty());
    QVERIFY(f.takeBoxes().isEmpty());
}

// A failure the session reported and the handler's box name one event: listed once. A box of
// the window's own (a refused cell) is listed too.
void OutcomesTest::boxAndFaultListedOnce()
{
    WindowFixture f;
    QVERIFY(f.openUart());
    ch347sim_fail("CH347Uart_Read", 1);
    f.click("pushButton_icdRegRead");
    // The box has been raised by now, so the count of 1 below shows that it did not add an entry
    // beside the reported read failure.
    f.expectErrorBoxes({ QStringLiteral("read reg para failed!") });
    StatusView *status = f.window().mw_statusView();
    QCOMPARE(status->problems().size(), 1);
    QCOMPARE(status->problems().first().kind, QStringLiteral("读取失败"));

    // 2000 lies above the highest code, 1023, so the cell is refused with a box. No device fault
    // goes with it, and the list grows from 1 to 2 by the box's own text.
    f.cell(0, 0)->setText(QStringLiteral("2000"));
    f.expectErrorBoxes({ QStringLiteral("plase input 0-1023 digit!") });
    QCOMPARE(status->problems().size(), 2);
    QCOMPARE(status->problems().last().text, QStringLiteral("plase input 0-1023 digit!"));
}

QTEST_MAIN(OutcomesTest)
#include "tst_outcomes.moc"
