// What the window shows around the form: the status bar, the log pane's menu, the decoded
// register fields, the language switch, on the stand-in.
#include "ch347sim.h"
#include "language.h"
#include "loghandler.h"
#include "logview.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>
#include <array>
#include <memory>

namespace {

// The recording file the window starts on the fixture's pinned clock: the prefix and the time
// of the opening as yyyyMMdd_hhmmss.
const QString kRecordName = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");

// The search goes by object name among the menu's descendants, so it doesn't depend on the shown
// text or the language. The callers use the result at once, so the action must exist under that
// name and have the menu above it in the object tree.
QAction *actionNamed(QMenu *menu, const char *name)
{
    return menu->findChild<QAction *>(QLatin1String(name));
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for data-driven tests
// around each row. Every row therefore starts from a newly built window, and a test can't rely on
// what an earlier one opened, typed or selected.
class ViewTest : public QObject
{
    Q_OBJECT

private:
    // Widgets reached through the fixture are good only until cleanup() empties this pointer, so
    // tests keep them in locals and never in members.
    std::unique_ptr<WindowFixture> fx;

    QString status(const char *name) const { return fx->child<QLabel>(name)->text(); }
    QPlainTextEdit *pane() const { return fx->child<QPlainTextEdit>("plainTextEdit_logOutput"); }

private slots:
    void init() { fx.reset(new WindowFixture(WindowFixture::Pane::Fed)); }
    void cleanup()
    {
        fx.reset();
        // The language is set through static calls and so outlives the window. Installing Chinese
        // here, after the window is gone, gives the next test its expected starting texts even
        // when a check failed while English was active.
        Language::install(QString::fromLatin1(Language::kChinese));
    }

    // Qt Test pairs a slot with its table by the _data suffix, so the two names must be changed
    // together.
    void statusBar_data();
    void statusBar();
    void logMenuClearsAndStaysEditable();
    void logSavedAs();
    void logSaveFailsWithBox();
    void registerFieldsBesideTheLabel();
    void languageAppliesAtOnce_data();
    void languageAppliesAtOnce();
    void undoEntriesFollowTheLanguage();
    void languageKeepsWhatWasShown();
    void unknownLanguageRefused();
};

// The steps: u open UART, c close it, b pick 9600 baud, p set the line, f make the bridge refuse
// the next call, s open SPI, i init SPI.
void ViewTest::statusBar_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("uart"); // "%1" stands for the device as listed
    QTest::addColumn<QString>("spi");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("boxes");

    QTest::newRow("nothing open") << ""
                                  << "UART: 未打开"
                                  << "SPI: 未打开" << false << 0;
    QTest::newRow("UART open") << "u"
                               << "UART: %1 已打开, 未设置参数"
                               << "SPI: 未打开" << true << 0;
    // Step b moves the speed combo to index 1, which is the 9600 in the expected text, and p then
    // applies it. The other values in the line are what the form holds without being touched.
    QTest::newRow("UART line set") << "ubp"
                                   << "UART: %1 已打开, 9600, None, 1位, 8"
                                   << "SPI: 未打开" << true << 0;
    // Here u makes CH347Uart_Init the call to refuse, f arms the refusal and p runs into it. The
    // port stays open with no line set, and the refusal costs one box.
    QTest::newRow("UART line refused") << "ubfp"
                                       << "UART: %1 已打开, 未设置参数"
                                       << "SPI: 未打开" << true << 1;
    // The recording column stays true although the port is closed: once started, the file is still
    // named in the status bar.
    QTest::newRow("UART closed again keeps the file") << "upc"
                                                      << "UART: 未打开"
                                                      << "SPI: 未打开" << true << 0;
    QTest::newRow("reopened forgets the line") << "upcu"
                                               << "UART: %1 已打开, 未设置参数"
                                               << "SPI: 未打开" << true << 0;
    // Opening SPI alone starts no recording, so the SPI rows expect false in that column.
    QTest::newRow("SPI open") << "s"
                              << "UART: 未打开"
                              << "SPI: %1 已打开, 未初始化" << false << 0;
    QTest::newRow("SPI initialised") << "si"
                                     << "UART: 未打开"
                                     << "SPI: %1 已打开, 模式0, 60MHz, LSB" << false << 0;
    QTest::newRow("SPI init refused") << "sfi"
                                      << "UART: 未打开"
                                      << "SPI: %1 已打开, 未初始化" << false << 1;
}

void ViewTest::statusBar()
{
    QFETCH(QString, steps);
    QFETCH(QString, uart);
    QFETCH(QString, spi);
    QFETCH(bool, recording);
    QFETCH(int, boxes);

    // Holds the init call that belongs to the interface opened last. Step f reads it, so in a
    // steps string f has to come after u or s.
    QString failing;
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'u':
            QVERIFY(fx->openUart());
            failing = QStringLiteral("CH347Uart_Init");
            break;
        case 'c':
            fx->click("pushButton_uartCloseDev");
            break;
        case 'b':
            fx->combo("comboBox_uartBps")->setCurrentIndex(1);
            break;
        case 'p':
            fx->click("pushButton_uartSetPara");
            break;
        case 'f':
            ch347sim_fail(failing.toLatin1().constData(), 1);
            break;
        case 's':
            fx->click("pushButton_spiRefreshDev");
            fx->click("pushButton_spiOpenDev");
            // The open button turning disabled is taken as the sign that the device did open.
            // Checking it here stops the row at the step that failed, not later at a label that
            // merely looks wrong.
            QVERIFY(!fx->child<QPushButton>("pushButton_spiOpenDev")->isEnabled());
            failing = QStringLiteral("CH347SPI_Init");
            break;
        case 'i':
            fx->click("pushButton_spiInit");
            break;
        }
    }
    // The device names are read from the lists after the steps have run, so the table needn't know
    // what the simulated bridge calls its devices.
    const QString uartDevice = fx->combo("comboBox_uartDevList")->currentText();
    const QString spiDevice = fx->combo("comboBox_spiDevList")->currentText();
    // Only texts with a "%1" go through arg(), because Qt prints a warning when arg() finds no
    // place marker. "UART: 未打开" comes back unchanged, while "UART: %1 已打开, 未设置参数" gets the listed
    // device.
    const auto filled = [](const QString &text, const QString &device) {
        return text.contains(QLatin1String("%1")) ? text.arg(device) : text;
    };
    QCOMPARE(status("label_statusUart"), filled(uart, uartDevice));
    QCOMPARE(status("label_statusSpi"), filled(spi, spiDevice));
    const QString record = recording
        ? QStringLiteral("记录文件: ") + fx->dir().absoluteFilePath(kRecordName)
        : QStringLiteral("记录文件: 无");
    QCOMPARE(status("label_statusRecordFile"), record);
    // The label could name a file that was never created, so the file is also looked for on disk.
    if (recording)
        QVERIFY(QFile::exists(fx->dir().absoluteFilePath(kRecordName)));
    // The count is compared before the titles, since with no boxes the loop below would check
    // nothing and pass.
    const QList<ShownBox> shown = fx->takeBoxes();
    QCOMPARE(shown.size(), boxes);
    for (const ShownBox &box : shown)
        QCOMPARE(box.title, QStringLiteral("ERROR"));
}

void ViewTest::logMenuClearsAndStaysEditable()
{
    pane()->setPlainText(QStringLiteral("line 1\nline 2"));
    // The test owns the returned menu. The unique_ptr frees it when the function returns, which is
    // before cleanup() destroys the window.
    std::unique_ptr<QMenu> menu(fx->window().mw_createLogMenu());
    QStringList texts;
    for (QAction *action : menu->actions()) {
        // Separators are left out so that the position counted from the end refers to real
        // entries.
        if (!action->isSeparator())
            texts << action->text();
    }
    // The pane's own entries stay, "clear" and "save as…" come last.
    QVERIFY(texts.size() > 2);
    QCOMPARE(texts.mid(texts.size() - 2), QStringList({ "clear", "save as…" }));

    actionNamed(menu.get(), "action_logClear")->trigger();
    QVERIFY(pane()->toPlainText().isEmpty());
    QVERIFY(!pane()->isReadOnly());
    // Key events go through the widget's own input handling, so this shows that the cleared pane
    // really takes typing, beyond what the read-only flag says.
    QTest::keyClicks(pane(), QStringLiteral("typed"));
    QCOMPARE(pane()->toPlainText(), QStringLiteral("typed"));
}

// "save as…" writes the lines as they were logged (the run's log file); what the operator
// typed into the pane goes only into the pane's own save, named as such.
void ViewTest::logSavedAs()
{
    // The log file has to be open before the qDebug() below, or that line would not be in the file
    // that "save as…" draws on.
    QVERIFY(LogHandler::log_openFile(fx->dirPath()));
    qDebug("logged for the file");
    // This replaces the pane's whole text, so pane and log file now differ on purpose: the
    // qDebug() line is only in the file and "a note" only in the pane. The checks on the saved
    // file can then tell which source was used.
    pane()->setPlainText(QStringLiteral("[03:04:05.000] [DEBUG] 第一行\nsecond, a note"));
    const QString path = fx->dir().absoluteFilePath(QStringLiteral("saved.txt"));
    int asked = 0;
    // The hook answers in place of a file dialog, which would block the test. It captures locals
    // by reference, so the save entries may be triggered only while this function is running.
    fx->window().mw_askLogPath = [&]() {
        ++asked;
        return path;
    };
    std::unique_ptr<QMenu> menu(fx->window().mw_createLogMenu());
    actionNamed(menu.get(), "action_logSaveAs")->trigger();
    QCOMPARE(asked, 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY2(saved.contains(QStringLiteral("[DEBUG] logged for the file\n")), qPrintable(saved));
    QVERIFY(!saved.contains(QStringLiteral("a note")));
    QVERIFY(fx->takeBoxes().isEmpty());

    // The pane's text with the notes, under its own entry.
    const QString notes = fx->dir().absoluteFilePath(QStringLiteral("notes.txt"));
    // An empty path means the operator cancelled. With this hook a save of the logged lines is
    // cancelled and a save of the pane goes to notes.txt; the second "save as…" below relies on
    // the same answer.
    fx->window().mw_logView()->askPath = [&](bool logged) { return logged ? QString() : notes; };
    actionNamed(menu.get(), "action_logSavePane")->trigger();
    QFile noted(notes);
    // Opened without QIODevice::Text, so line ends are compared as stored. The pane's text has no
    // final newline, but the saved file is expected to end with one.
    QVERIFY(noted.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(noted.readAll()),
        QStringLiteral("[03:04:05.000] [DEBUG] 第一行\nsecond, a note\n"));
    LogHandler::log_closeFile();

    // Cancelled: nothing written, nothing shown.
    QVERIFY(QFile::remove(path));
    actionNamed(menu.get(), "action_logSaveAs")->trigger();
    QVERIFY(!QFile::exists(path));
    QVERIFY(fx->takeBoxes().isEmpty());
}

void ViewTest::logSaveFailsWithBox()
{
    pane()->setPlainText(QStringLiteral("kept"));
    // Opening a file for writing doesn't create missing parent directories, so this path fails
    // without any change to permissions.
    const QString path = fx->dir().absoluteFilePath(QStringLiteral("no/such/dir/log.txt"));
    QVERIFY(!fx->window().mw_saveLog(path));
    const QList<ShownBox> boxes = fx->takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("ERROR"));
    // Only the start is compared, so whatever reason follows the path may vary between systems.
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("日志保存失败: ") + path),
        qPrintable(boxes[0].text));
    QVERIFY(pane()->toPlainText().startsWith(QStringLiteral("kept")));
}

// The reply 12 83 45 67 a9 e7 00 decodes to CH_TEST 359, ADC_OUT 837, D_FB 18, ICON18 1001.
void ViewTest::registerFieldsBesideTheLabel()
{
    QVERIFY(fx->openUart());
    // The write is refused, yet the queued bytes are still expected in the label. Refusal and
    // reply must both be set up before the click, as the label is read straight after it with no
    // further waiting.
    ch347sim_fail("CH347Uart_Write", 1);
    const QByteArray reply = QByteArray::fromHex("12834567a9e700");
    fx->replyDuringNextWait(reply);
    fx->click("pushButton_icdRegRead");
    // Boxes caused by the refused write are not what is tested here, so they are taken and
    // dropped.
    fx->takeBoxes();

    auto *label = fx->child<QLabel>("label_icdRegRead");
    QCOMPARE(label->text(), QStringLiteral("12 83 45 67 a9 e7 00"));
    const QString tip = label->toolTip();
    // Each string spans the name cell and the value cell, so a right number beside the wrong name
    // fails. As a check on the numbers, 18 is 0x12, the first byte, and 837 is 0x345, whose low
    // byte is the third.
    for (const char *field :
        { "<td>CH_TEST</td><td align=right>359</td>", "<td>ADC_OUT</td><td align=right>837</td>",
            "<td>D_FB</td><td align=right>18</td>", "<td>ICON18</td><td align=right>1001</td>",
            "<td>N_CLKDIV18</td><td align=right>11</td>", "<td>EOC</td><td align=right>1</td>",
            "<td>TRIG_TADC</td><td align=right>0</td>" })
        QVERIFY2(tip.contains(QLatin1String(field)), field);
    QVERIFY(!tip.contains(QStringLiteral("未能解码")));

    // A short reply says so above the (all zero) fields.
    ch347sim_fail("CH347Uart_Write", 1);
    // Three bytes instead of the seven above, which is the 3 expected in the message. The same
    // label's tooltip must be replaced, since the first one was checked to lack this warning.
    const QByteArray shortReply = QByteArray::fromHex("0aff10");
    fx->replyDuringNextWait(shortReply);
    fx->click("pushButton_icdRegRead");
    fx->takeBoxes();
    QVERIFY(label->toolTip().contains(QStringLiteral("回复只有 3 字节, 未能解码")));
}

void ViewTest::languageAppliesAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("area title") << "groupBox_3"
                                << "SPI配置区"
                                << "SPI configuration";
    QTest::newRow("label") << "label_5"
                           << "UART设备列表:"
                           << "UART devices:";
    QTest::newRow("button") << "pushButton_icdSendVolCMD"
                            << "发送电压命令"
                            << "Send voltage command";
    // For a combo the test compares the current item, so this text must be the one selected in a
    // new window.
    QTest::newRow("combo item") << "comboBox_icdCmd"
                                << "参数归零"
                                << "Reset to zero";
    QTest::newRow("subgroup from the service") << "comboBox_icdSubGroup"
                                               << "所有DAC"
                                               << "All DACs";
    QTest::newRow("status bar") << "label_statusUart"
                                << "UART: 未打开"
                                << "UART: closed";
    // The same text in both columns guards a signal name against being translated.
    QTest::newRow("check box as is") << "checkBox_icdEN_TADC"
                                     << "EN_TADC"
                                     << "EN_TADC";
    // Menu entries the table tools, the serial switches and the settings add.
    const QList<std::array<const char *, 3>> entries = {
        { "action_undo", "撤销", "Undo" },
        { "action_redo", "重做", "Redo" },
        { "action_importCodes", "导入码值表(&I)...", "&Import code table..." },
        { "action_exportCodes", "导出码值表(&E)...", "&Export code table..." },
        { "action_copy", "复制(&C)", "&Copy" },
        { "action_paste", "粘贴(&P)", "&Paste" },
        { "action_fillSelection", "用当前单元格的值填充所选(&F)",
            "&Fill selection with current cell" },
        { "action_heatMap", "热力图(&H)", "&Heat map" },
        { "action_frameView", "帧查看(&V)…", "Frame &view…" },
        { "action_systemPorts", "系统串口(&S)", "&System serial ports" },
        { "action_reconnect", "断线自动重连(&R)", "&Reconnect automatically" },
        { "action_restoreDefaults", "恢复默认设置(&D)", "Restore &defaults" },
    };
    // The object name doubles as the row's tag, so a failing row tells which action is wrong.
    for (const auto &entry : entries)
        QTest::newRow(entry[0]) << entry[0] << QString::fromUtf8(entry[1])
                                << QString::fromUtf8(entry[2]);
}

void ViewTest::languageAppliesAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    // Looks the object up anew on each call and reads the text property that fits its type.
    // Actions come first because they are not widgets. A name in the table must belong to an
    // action, combo, group box, button or label; anything not matched earlier is read as a label.
    const auto shown = [&]() -> QString {
        if (auto *action = fx->window().findChild<QAction *>(name))
            return action->text();
        QWidget *widget = fx->window().findChild<QWidget *>(name);
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            return combo->currentText();
        if (auto *box = qobject_cast<QGroupBox *>(widget))
            return box->title();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            return button->text();
        return qobject_cast<QLabel *>(widget)->text();
    };
    QCOMPARE(shown(), chinese);
    // Remembered in the window's settings for the next start; nothing kept for a refusal.
    QSettings settings(fx->dir().filePath(QStringLiteral("view.ini")), QSettings::IniFormat);
    fx->window().mw_useSettings(&settings);
    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("en")));
    QCOMPARE(shown(), english);
    QCOMPARE(settings.value(QStringLiteral("view/language")).toString(), QStringLiteral("en"));
    // The refusal is tried while English is stored, so the next check would notice both an "fr"
    // written and a fall back to "zh".
    QVERIFY(!fx->window().mw_setLanguage(QStringLiteral("fr")));
    QCOMPARE(settings.value(QStringLiteral("view/language")).toString(), QStringLiteral("en"));
    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("zh")));
    QCOMPARE(shown(), chinese);
    QCOMPARE(settings.value(QStringLiteral("view/language")).toString(), QStringLiteral("zh"));
    // The window lives until cleanup(), longer than the local settings object, so it must let go
    // of the pointer before this function returns.
    fx->window().mw_useSettings(nullptr);
}

// The undo and redo entries, and the names of the steps they take, follow a switch of
// language, at once and at every later step.
void ViewTest::undoEntriesFollowTheLanguage()
{
    auto *undo = fx->window().findChild<QAction *>(QStringLiteral("action_undo"));
    auto *redo = fx->window().findChild<QAction *>(QStringLiteral("action_redo"));
    fx->combo("comboBox_icdCmd")->setCurrentIndex(2); // 异值配置: one cell, one step
    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("en")));
    // Cell indexes count from 0 and the step names from 1, so cell (2, 2) appears as row 3, column
    // 3.
    fx->cell(2, 2)->setText(QStringLiteral("77"));
    QCOMPARE(undo->text(), QStringLiteral("Undo Edit row 3, column 3"));
    QCOMPARE(redo->text(), QStringLiteral("Redo"));
    QVERIFY(!redo->isEnabled());
    undo->trigger();
    QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("0"));
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    QVERIFY(!undo->isEnabled());
    QCOMPARE(redo->text(), QStringLiteral("Redo Edit row 3, column 3"));

    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("zh")));
    // This step was made while English was active and now reads in Chinese, so a step's name can't
    // be a text fixed when the edit was made.
    QCOMPARE(redo->text(), QStringLiteral("重做 编辑第3行第3列"));
    redo->trigger();
    QCOMPARE(fx->cell(2, 2)->text(), QStringLiteral("77"));
    QCOMPARE(undo->text(), QStringLiteral("撤销 编辑第3行第3列"));
    // The opposite case: a step made in Chinese, cell (4, 5), must read as row 5, column 6 after
    // the switch to English.
    fx->cell(4, 5)->setText(QStringLiteral("9"));
    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("en")));
    QCOMPARE(undo->text(), QStringLiteral("Undo Edit row 5, column 6"));
    // Steps come off newest first: row 5 moves to redo and row 3 becomes the next to undo, each
    // named in the current language.
    undo->trigger();
    QCOMPARE(undo->text(), QStringLiteral("Undo Edit row 3, column 3"));
    QCOMPARE(redo->text(), QStringLiteral("Redo Edit row 5, column 6"));
}

// Switching the language changes texts, never what the operator set or the board answered.
void ViewTest::languageKeepsWhatWasShown()
{
    fx->combo("comboBox_icdRefCurr")->setCurrentIndex(3);
    fx->combo("comboBox_icdGroup")->setCurrentIndex(2);
    fx->combo("comboBox_icdSubGroup")->setCurrentIndex(4);
    fx->child<QLineEdit>("lineEdit_uartTimeOut")->setText(QStringLiteral("25"));
    // The label is filled directly, so no port or reply is needed to stand for an answer from the
    // board.
    fx->child<QLabel>("label_icdRegRead")->setText(QStringLiteral("01 02 03"));

    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("en")));
    QVERIFY(fx->window().windowTitle().startsWith(QStringLiteral("KR508 control software")));
    QVERIFY(fx->window().windowTitle().endsWith(QStringLiteral("V1.0 25/06/20")));
    // These action pointers are used again after the switch back to Chinese, so the menus must be
    // given new texts in place; rebuilding them would leave the list pointing at deleted actions.
    const auto menus = fx->window().menuBar()->actions();
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&Menu"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("&Presets"));
    QCOMPARE(menus.at(2)->text(), QStringLiteral("&Help"));
    QCOMPARE(menus.at(2)->menu()->actions().at(0)->text(), QStringLiteral("&Version"));
    // Compared by index because an item's text may change with the language while the choice may
    // not.
    QCOMPARE(fx->combo("comboBox_icdRefCurr")->currentIndex(), 3);
    // Index 4 was chosen under Chinese. It must read "OPA group 4" here and "OPA分组4" after
    // switching back, which shows that the choice survives even where its text is translated.
    QCOMPARE(fx->combo("comboBox_icdSubGroup")->currentText(), QStringLiteral("OPA group 4"));
    QCOMPARE(fx->child<QLineEdit>("lineEdit_uartTimeOut")->text(), QStringLiteral("25"));
    QCOMPARE(fx->child<QLabel>("label_icdRegRead")->text(), QStringLiteral("01 02 03"));
    QVERIFY(fx->window().findChild<QAction *>(QStringLiteral("action_language_en"))->isChecked());

    QVERIFY(fx->window().mw_setLanguage(QStringLiteral("zh")));
    QCOMPARE(menus.at(0)->text(), QStringLiteral("菜单(&M)"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("预设(&P)"));
    QCOMPARE(menus.at(2)->menu()->actions().at(1)->text(), QStringLiteral("使用说明(&M)"));
    QCOMPARE(fx->combo("comboBox_icdSubGroup")->currentText(), QStringLiteral("OPA分组4"));
    QVERIFY(fx->window().findChild<QAction *>(QStringLiteral("action_language_zh"))->isChecked());
}

void ViewTest::unknownLanguageRefused()
{
    QVERIFY(!fx->window().mw_setLanguage(QStringLiteral("fr")));
    // A refusal must leave both sides as they were: the language held by Language, and the texts
    // in the window, sampled by one label.
    QCOMPARE(Language::current(), QStringLiteral("zh"));
    QCOMPARE(fx->child<QLabel>("label")->text(), QStringLiteral("SPI设备列表:"));
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ViewTest)
#include "tst_view.moc"
