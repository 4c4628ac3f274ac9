// The window's smaller areas on their own widgets: the register fields as logged and shown, the
// log pane's tools, the status bar's outcomes and problems, the window's place on the screen and
// the key bindings.
#include "app_icd.h"
#include "ch347sim.h"
#include "logcapture.h"
#include "loghandler.h"
#include "logview.h"
#include "registerview.h"
#include "session.h"
#include "shortcuts.h"
#include "statusview.h"
#include "windowgeometry.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QStringList kLines = {
    QStringLiteral("[03:04:05.000] [DEBUG] Cell at ( 0 , 0 ) changed to: 5"),
    QStringLiteral("[03:04:05.001] [WARN] settings: x cannot be read"),
    QStringLiteral("[03:04:05.002] [DEBUG] >>0#CH347Uart_Write failure"),
    QStringLiteral("[03:04:05.003] [DEBUG] open uart port failed: gone"),
    QStringLiteral("[03:04:05.004] [ERROR] critical thing"),
    QStringLiteral("a note the operator typed"),
};

QStringList visibleLines(QPlainTextEdit *pane)
{
    // Blocks are walked one by one because toPlainText() would also return the hidden ones.
    QStringList shown;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next())
        if (block.isVisible())
            shown << block.text();
    return shown;
}

// A status bar in a window, its view on a session of the stand-in's default world and on bare
// combo boxes for the device panel.
struct StatusBench
{
    // The panel holds pointers into the caller's array, so the array must outlive the view built
    // on it. Taking a reference to exactly nine combo boxes lets the compiler reject an array of
    // another size.
    static StatusView::Panel panelOf(QComboBox (&combos)[9])
    {
        StatusView::Panel panel;
        // The position here decides which combo box serves which field. The list and the loop
        // bound of nine must change together.
        QComboBox **fields[] = { &panel.spiDevices, &panel.spiMode, &panel.spiClock,
            &panel.spiOrder, &panel.uartDevices, &panel.uartBaud, &panel.uartParity,
            &panel.uartStop, &panel.uartData };
        for (int k = 0; k < 9; ++k)
            *fields[k] = &combos[k];
        return panel;
    }

    // Members are built in declaration order, not in the order written here. The comma expression
    // therefore sets up the simulated world after the window exists but before the service and the
    // session do, and the status view comes last, when the combo boxes it points to are ready.
    StatusBench()
        : bar((ch347sim_default(), new QStatusBar(&window)))
        , session(&icd)
        , status(bar, &session, panelOf(combos))
    {
        (new QVBoxLayout(&window))->addWidget(bar);
    }

    // Destruction runs upwards from the last member, so the status view goes first, while the bar,
    // session and combo boxes it uses are still alive. The window goes last and deletes the bar,
    // which is its child.
    QWidget window;
    QStatusBar *bar;
    APP_Icd icd;
    kr508::Session session;
    QComboBox combos[9];
    StatusView status;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the test of the same name then runs once for each row, fetching the columns by name.
class ViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void registerFieldsLogged_data();
    void registerFieldsLogged();
    void registerFieldsShown();
    void failureLines_data();
    void failureLines();
    void logFilter_data();
    void logFilter();
    void logFilterTakesNewLines();
    void logSearch();
    void logSaves();
    void statusProblemsAndSuccesses();
    void problemListWrapsAndCopies();
    void statusSuccessesInABurst();
    void geometryFitted_data();
    void geometryFitted();
    void eachKeyBoundOnce();
};

void ViewsTest::registerFieldsLogged_data()
{
    // The column names must match the variable names in QFETCH, and the types must match too, or
    // the test aborts when it fetches them.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");
    // CH_TEST 5, all else 0: the example of the readback message.
    QTest::newRow("CH_TEST 5")
        << QByteArray::fromHex("00000005000000")
        << "CH_TEST: 5 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 "
           ",TRIG_TADC: 0 ,N_CLKDIV18: \"00\" ,ICON18: \"0000\" ,VCON: \"00\" "
           ",EOC: 0 ,ADC_OUT: 0 ,D_FB: 0";
    // 12 83 45 67 a9 e7 00: CH_TEST 359, ADC_OUT 837, D_FB 18, ICON18 1001.
    QTest::newRow("a full reply") << QByteArray::fromHex("12834567a9e700")
                                  << "CH_TEST: 359 ,EN_TADC: 1 ,FBK_EN: 1 ,TEMPTEST_EN: 1 "
                                     ",TEST_TADC: 1 ,TRIG_TADC: 0 ,N_CLKDIV18: \"11\" ,ICON18: "
                                     "\"1001\" ,VCON: \"01\" ,EOC: 1 ,ADC_OUT: 837 ,D_FB: 18";
    // Two bytes are too few to decode, so the fields stay at zero and the line still lists them
    // all.
    QTest::newRow("too short")
        << QByteArray::fromHex("0102")
        << "CH_TEST: 0 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 "
           ",TRIG_TADC: 0 ,N_CLKDIV18: \"00\" ,ICON18: \"0000\" ,VCON: \"00\" "
           ",EOC: 0 ,ADC_OUT: 0 ,D_FB: 0";
}

void ViewsTest::registerFieldsLogged()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    ParsedData fields;
    // The result is dropped because the two-byte row has to go on to the logging step as well.
    icd::decodeRegisterReply(reply, &fields);
    // The capture must be in place before anything is logged. The message goes out when the
    // temporary qDebug() stream is destroyed at the end of the next statement, so take() already
    // sees it, and the one-element list also proves that the fields form a single message.
    LogCapture log;
    RegisterView::logFields(qDebug(), fields);
    QCOMPARE(log.take(), QStringList { line });
}

void ViewsTest::registerFieldsShown()
{
    // The label starts with the reply as hex text and must show the same text after showFields();
    // the decoded values belong in the tooltip.
    QLabel label(QStringLiteral("12 83 45 67 a9 e7 00"));
    ParsedData fields;
    QVERIFY(icd::decodeRegisterReply(QByteArray::fromHex("12834567a9e700"), &fields));
    RegisterView::showFields(&label, QByteArray::fromHex("12834567a9e700"), fields);
    QCOMPARE(label.text(), QStringLiteral("12 83 45 67 a9 e7 00"));
    const QString tip = label.toolTip();
    // The values can be checked against the bytes: D_FB 18 is hex 12, the first byte, and ADC_OUT
    // 837 is hex 345, found in the low bits of 83 45. ICON18 appears as its binary digits, 1001,
    // not as the number 9. On a mismatch the whole tooltip is printed.
    for (const char *row :
        { "<td>CH_TEST</td><td align=right>359</td>", "<td>ICON18</td><td align=right>1001</td>",
            "<td>ADC_OUT</td><td align=right>837</td>", "<td>D_FB</td><td align=right>18</td>" })
        QVERIFY2(tip.contains(QLatin1String(row)), qPrintable(tip));
    QVERIFY(!tip.contains(QStringLiteral("未能解码")));
    // The same label is used again, so the notice has to appear although a good reply has already
    // filled the tooltip.
    RegisterView::showFields(&label, QByteArray::fromHex("0102"), ParsedData {});
    QVERIFY(label.toolTip().contains(QStringLiteral("回复只有 2 字节, 未能解码")));
}

void ViewsTest::failureLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("failure");
    // One mark per entry of kLines, in the same order. The loop runs to the size of kLines, so a
    // line added there needs a mark here.
    const bool marks[] = { false, true, true, true, true, false };
    for (int k = 0; k < kLines.size(); ++k)
        QTest::newRow(qPrintable(kLines.at(k))) << kLines.at(k) << marks[k];
    // This row and the next have the same level and the same call name and differ in the last word
    // alone, so the wording must decide. The capital F of the second also shows that case does not
    // matter.
    QTest::newRow("success word") << "[03:04:05.000] [DEBUG] >>0#CH347Uart_Open Success" << false;
    QTest::newRow("Failed") << "[03:04:05.000] [DEBUG] >>0#CH347Uart_Open Failed" << true;
}

void ViewsTest::failureLines()
{
    QFETCH(QString, line);
    QFETCH(bool, failure);
    QCOMPARE(LogView::isFailureLine(line), failure);
}

void ViewsTest::logFilter_data()
{
    // The level travels as an int because the test uses it as the index in the combo box.
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("all") << int(LogView::Level::All) << QList<int> { 0, 1, 2, 3, 4, 5 };
    QTest::newRow("warnings") << int(LogView::Level::Warnings) << QList<int> { 1, 4 };
    QTest::newRow("failures") << int(LogView::Level::Failures) << QList<int> { 1, 2, 3, 4 };
}

// The filter hides lines, never changes them: the pane's text stays as it was.
void ViewsTest::logFilter()
{
    QFETCH(int, level);
    QFETCH(QList<int>, shown);
    QWidget box;
    auto *layout = new QVBoxLayout(&box);
    auto *pane = new QPlainTextEdit(&box);
    layout->addWidget(pane);
    QStringList errors;
    // The view is declared after the box and the error list, so it is destroyed before the pane it
    // watches and before the list its callback writes to.
    LogView view(pane, [&](const QString &text) { errors << text; });
    view.addToolRow(layout);
    pane->setPlainText(kLines.join(QLatin1Char('\n')));

    auto *levels = box.findChild<QComboBox *>(QStringLiteral("comboBox_logLevel"));
    QVERIFY(levels);
    QCOMPARE(levels->count(), 3);
    // Choosing by index ties the order of the combo box entries to the values of LogView::Level;
    // reordering either one breaks this test.
    levels->setCurrentIndex(level);
    QStringList expected;
    for (int k : shown)
        expected << kLines.at(k);
    QCOMPARE(visibleLines(pane), expected);
    QCOMPARE(view.shownLines(), shown.size());
    // The full text is compared while the filter is on, which tells hiding a block from removing
    // it.
    QCOMPARE(pane->toPlainText(), kLines.join(QLatin1Char('\n')));
    levels->setCurrentIndex(0);
    QCOMPARE(visibleLines(pane), kLines);
    QVERIFY(errors.isEmpty());
}

void ViewsTest::logFilterTakesNewLines()
{
    QPlainTextEdit pane;
    LogView view(&pane, [](const QString &) {});
    // The level is set while the pane is still empty, so the lines must be filtered as they arrive
    // and not just when the level changes.
    view.setLevel(LogView::Level::Warnings);
    for (const QString &line : kLines)
        pane.appendPlainText(line);
    QCOMPARE(visibleLines(&pane), (QStringList { kLines.at(1), kLines.at(4) }));
}

void ViewsTest::logSearch()
{
    QPlainTextEdit pane;
    LogView view(&pane, [](const QString &) {});
    pane.setPlainText(kLines.join(QLatin1Char('\n')));
    QVERIFY(view.find(QStringLiteral("failure")));
    QCOMPARE(pane.textCursor().block().text(), kLines.at(2));
    QVERIFY(view.find(QStringLiteral("failed")));
    QCOMPARE(pane.textCursor().block().text(), kLines.at(3));
    // Past the last one it starts again from the top.
    QVERIFY(view.find(QStringLiteral("Cell at")));
    QCOMPARE(pane.textCursor().block().text(), kLines.at(0));
    QVERIFY(view.find(QStringLiteral("note"), true));
    QCOMPARE(pane.textCursor().block().text(), kLines.at(5));
    QVERIFY(!view.find(QStringLiteral("nowhere")));
    // Hidden lines are not found.
    view.setLevel(LogView::Level::Warnings);
    // The same words were found above with all lines visible, so the level is what makes this
    // search fail.
    QVERIFY(!view.find(QStringLiteral("Cell at")));
    QCOMPARE(pane.toPlainText(), kLines.join(QLatin1Char('\n')));
}

// Logged lines come from the run's log file; the pane's text only as the pane's text.
void ViewsTest::logSaves()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QPlainTextEdit pane;
    QStringList errors;
    LogView view(&pane, [&](const QString &text) { errors << text; });
    pane.setPlainText(QStringLiteral("typed over the log"));

    // With no log file open there is nothing to copy, so saving must return false and report
    // exactly one error.
    LogHandler::log_closeFile();
    QVERIFY(!view.saveLog(dir.filePath(QStringLiteral("a.txt"))));
    QCOMPARE(errors.size(), 1);
    // takeFirst() also empties the list, so the count of one near the end of the test belongs to
    // the failed pane save alone, and the two good saves in between must have added nothing.
    QVERIFY2(errors.takeFirst().startsWith(QStringLiteral("日志保存失败: ")), "box text");

    QVERIFY(LogHandler::log_openFile(dir.path()));
    // The order matters: the file is opened, the log handler is installed, and the capture goes on
    // top. Forwarding hands the message to the handler installed before it, which is how the line
    // reaches the file.
    LogHandler::log_install(nullptr);
    {
        LogCapture forward(LogCapture::Forward::ToPrevious);
        qDebug("kept in the file");
    }
    const QString logged = dir.filePath(QStringLiteral("logged.txt"));
    // The log file is still open here, so the copy must already contain a line logged a moment
    // ago.
    QVERIFY(view.saveLog(logged));
    QFile file(logged);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("[DEBUG] kept in the file")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("typed over")));

    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(view.savePaneText(notes));
    QFile noted(notes);
    QVERIFY(noted.open(QIODevice::ReadOnly));
    // The pane's text has no line end of its own; the saved file gets one.
    QCOMPARE(noted.readAll(), QByteArray("typed over the log\n"));
    // Missing directories are not created; the save fails and reports it.
    QVERIFY(!view.savePaneText(dir.filePath(QStringLiteral("no/such/dir/x.txt"))));
    QCOMPARE(errors.size(), 1);
    // The log file lies in the temporary directory and is closed before that directory is removed.
    // Installing a null handler brings back Qt's default one, so later tests do not log through
    // LogHandler.
    LogHandler::log_closeFile();
    qInstallMessageHandler(nullptr);
}

void ViewsTest::statusProblemsAndSuccesses()
{
    StatusBench bench;
    QWidget &window = bench.window;
    QStatusBar *bar = bench.bar;
    StatusView &status = bench.status;
    auto *message = bar->findChild<QLabel *>(QStringLiteral("label_statusMessage"));
    auto *count = bar->findChild<QToolButton *>(QStringLiteral("button_statusProblems"));
    QVERIFY(message && count);
    QCOMPARE(count->text(), QStringLiteral("问题: 0"));
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("label_statusUart"))->text(),
        QStringLiteral("UART: 未打开"));

    status.showSuccess(QStringLiteral("sent frame 12, 256 codes"));
    QCOMPARE(status.message(), QStringLiteral("sent frame 12, 256 codes"));
    QVERIFY(!status.messageIsProblem());
    // An empty style sheet is how these tests recognise a plain message; a problem sets a style.
    QVERIFY(message->styleSheet().isEmpty());

    status.addProblem(QStringLiteral("write failed"), QStringLiteral("frame 13 not written"));
    // A problem without a kind is shown as its text alone. It is also the newer of the two, so it
    // takes the label while the count rises to 2.
    status.addProblem(QString(), QStringLiteral("read reg para failed!"));
    QVERIFY(status.messageIsProblem());
    QCOMPARE(message->text(), QStringLiteral("read reg para failed!"));
    QVERIFY(!message->styleSheet().isEmpty());
    QCOMPARE(count->text(), QStringLiteral("问题: 2"));

    count->click();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("list_problems"));
    QVERIFY(list);
    QCOMPARE(list->topLevelItemCount(), 2);
    // Column 1 holds the kind and column 2 the text, with the oldest problem in the first row.
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("write failed"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("frame 13 not written"));
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("read reg para failed!"));
    // The open list follows.
    status.addProblem(QStringLiteral("device lost"), QStringLiteral("0# gone"));
    QCOMPARE(list->topLevelItemCount(), 3);

    // A success after a problem: shown plain; the count stays.
    status.showSuccess(QStringLiteral("registers read"));
    // Checked without waiting: even if the success before the problems was shown less than a tenth
    // of a second ago, the problem's style must be gone at once.
    QVERIFY(message->styleSheet().isEmpty());
    QCOMPARE(count->text(), QStringLiteral("问题: 3"));
    // Clearing must empty the list that is still open and reset the count on the button together.
    window.findChild<QAbstractButton *>(QStringLiteral("button_clearProblems"))->click();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(count->text(), QStringLiteral("问题: 0"));
}

// A long problem is read whole, wrapped, below the list's one-line rows; the chosen ones (or
// all) copy as lines of time, kind and text.
void ViewsTest::problemListWrapsAndCopies()
{
    StatusBench bench;
    StatusView &status = bench.status;
    const QString longText
        = QStringLiteral("channel 17 (P1): 901 is outside its limits ").repeated(8).trimmed();
    status.addProblem(QStringLiteral("refused"), longText);
    status.addProblem(QStringLiteral("device lost"), QStringLiteral("0# gone"));
    QWidget *list = status.showProblemList();
    auto *tree = list->findChild<QTreeWidget *>(QStringLiteral("list_problems"));
    auto *detail = list->findChild<QPlainTextEdit *>(QStringLiteral("text_problemDetail"));
    QVERIFY(tree && detail);
    QVERIFY(detail->isReadOnly());
    QCOMPARE(detail->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    tree->topLevelItem(0)->setSelected(true);
    // The line starts with a time that differs from run to run, so the test compares just the end:
    // tab, kind, tab, text.
    QVERIFY(detail->toPlainText().endsWith(QLatin1String("\trefused\t") + longText));

    // Without this, text left on the clipboard earlier could pass for a copy.
    QGuiApplication::clipboard()->clear();
    list->findChild<QAbstractButton *>(QStringLiteral("button_copyProblems"))->click();
    QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    // One line for the long problem shows that wrapping is a matter of display and puts no line
    // breaks into the copied text.
    QCOMPARE(copied.size(), 1);
    QVERIFY(copied.first().endsWith(QLatin1String("\trefused\t") + longText));

    // With nothing selected the copy falls back to all problems, in the order they were added.
    tree->clearSelection();
    status.copyProblems();
    copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(copied.size(), 2);
    QVERIFY(copied.at(1).endsWith(QLatin1String("\tdevice lost\t0# gone")));
    list->close();
}

// A success per frame of a burst: the label shows the first at once and the latest a tenth of a
// second later, not each in between; the message is the latest all along, and a problem in the
// burst is not written over.
void ViewsTest::statusSuccessesInABurst()
{
    StatusBench bench;
    QStatusBar *bar = bench.bar;
    StatusView &status = bench.status;
    auto *message = bar->findChild<QLabel *>(QStringLiteral("label_statusMessage"));
    QVERIFY(message);
    int shown = 0;
    for (int frame = 1; frame <= 50; ++frame) {
        status.showSuccess(QStringLiteral("sent frame %1").arg(frame));
        QCOMPARE(status.message(), QStringLiteral("sent frame %1").arg(frame));
        // Being static, this keeps the label's text from one pass to the next, so shown counts the
        // changes of the label and not the calls.
        static QString before;
        if (message->text() != before)
            ++shown;
        before = message->text();
    }
    // The loop does not return to the event loop, so no timer can fire inside it. After fifty
    // calls the label must still show the first success, having changed once.
    QCOMPARE(message->text(), QStringLiteral("sent frame 1"));
    QCOMPARE(shown, 1);
    // This wait runs the event loop, which lets the held-back success through. Ten intervals leave
    // room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(
        message->text(), QStringLiteral("sent frame 50"), 10 * StatusView::kSuccessEveryMs);

    // Frame 50 has only just been shown, so this success is held back, and the problem arrives
    // while it is waiting.
    status.showSuccess(QStringLiteral("sent frame 51"));
    status.addProblem(QStringLiteral("write failed"), QStringLiteral("frame 52 not written"));
    // The success held back would show when its timer runs out: it runs out, and does not.
    const QList<QTimer *> timers = status.findChildren<QTimer *>();
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.at(0)->isActive());
    // The spy has to be connected before the timer runs out. When wait() returns, the view's own
    // handling of the timeout is over too, so the checks below see its final result.
    QSignalSpy ranOut(timers.at(0), &QTimer::timeout);
    QVERIFY(ranOut.wait(10 * StatusView::kSuccessEveryMs));
    QVERIFY(status.messageIsProblem());
    QVERIFY(message->text().contains(QStringLiteral("frame 52 not written")));
}

void ViewsTest::geometryFitted_data()
{
    QTest::addColumn<QRect>("saved");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("fits") << QRect(screen.topLeft() + QPoint(50, 60), QSize(400, 300));
    QTest::newRow("taller than the screen")
        << QRect(screen.topLeft() + QPoint(10, 10), QSize(703, screen.height() * 2));
    // The left edge lies 100 pixels inside the right edge of the screen, so the window must be
    // both moved and narrowed.
    QTest::newRow("wider and off to the right")
        << QRect(screen.topRight() - QPoint(100, 0), QSize(screen.width() + 300, 500));
    // With 400 pixels of height moved up by 400, the rectangle ends just above the screen and does
    // not touch it at all.
    QTest::newRow("above and left of the screen")
        << QRect(screen.topLeft() - QPoint(500, 400), QSize(600, 400));
}

// A geometry saved elsewhere (a larger or scaled screen) comes back inside this screen.
void ViewsTest::geometryFitted()
{
    QFETCH(QRect, saved);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QByteArray bytes;
    {
        QWidget elsewhere;
        elsewhere.setGeometry(saved);
        bytes = elsewhere.saveGeometry();
    }
    QWidget window;
    QVERIFY(WindowGeometry::restore(&window, bytes));
    QVERIFY2(screen.contains(window.frameGeometry()) || screen.contains(window.geometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(window.x())
                       .arg(window.y())
                       .arg(window.width())
                       .arg(window.height())));
    // The margins leave room for a title bar and borders. The row "fits" needs 50 + 400 + 8 = 458
    // pixels across and 60 + 300 + 8 = 368 down; on a screen that large the saved size must come
    // back unchanged. The other rows reach beyond the screen and skip this check.
    if (screen.contains(saved.adjusted(-8, -40, 8, 8)))
        QCOMPARE(window.size(), saved.size());
    QVERIFY(!WindowGeometry::restore(&window, QByteArray("not a geometry")));

    QWidget first;
    WindowGeometry::fitFirstStart(&first);
    QVERIFY(screen.contains(first.geometry()));
    QVERIFY(first.width() > screen.width() / 2 && first.height() > screen.height() / 2);
    // A small screen is given whole.
    QCOMPARE(first.isMaximized(), screen.width() <= 1600 || screen.height() <= 900);
}

void ViewsTest::eachKeyBoundOnce()
{
    const QList<QKeySequence> undo = Shortcuts::undo();
    const QList<QKeySequence> redo = Shortcuts::redo();
    QVERIFY(undo.contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));
#ifndef Q_OS_MACOS
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
    QVERIFY(redo.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
#endif
    // The three lists are joined so that a key counts twice whether it is repeated within one
    // action or shared by two.
    QList<QKeySequence> all = undo + redo + Shortcuts::fill();
    for (const QKeySequence &key : all)
        QVERIFY2(all.count(key) == 1, qPrintable(key.toString()));
}

// The widgets and the clipboard need a full QApplication, which this macro creates.
QTEST_MAIN(ViewsTest)
#include "tst_views.moc"
