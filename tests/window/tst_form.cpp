// The operator form as built by the window: names, classes, texts, defaults and arrangement.
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedPointer>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both ends are included: the prefix 编号 with 1 and 20 gives the twenty texts 编号1 to 编号20, and an
// empty prefix gives bare numbers. A last below first gives an empty list.
QStringList numbered(const QString &prefix, int first, int last)
{
    QStringList texts;
    for (int n = first; n <= last; ++n)
        texts << prefix + QString::number(n);
    return texts;
}

// Counts from 0 and pads with zeros on the left, so an item's index is also its value: 16 codes of
// 4 digits run from 0000 to 1111, with 1000 at index 8. A number longer than digits is kept whole,
// not cut.
QStringList binaryCodes(int count, int digits)
{
    QStringList texts;
    for (int n = 0; n < count; ++n)
        texts << QString::number(n, 2).rightJustified(digits, QLatin1Char('0'));
    return texts;
}

// What the widget shows: a combo box its item texts, everything else its one text.
QStringList shownTexts(QWidget *widget)
{
    // An empty combo box yields an empty list, which is how the rows for the two device lists
    // state that nothing may be listed yet.
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    // Push buttons and check boxes both derive from QAbstractButton, so this one branch serves
    // both.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return { button->text() };
    if (auto *label = qobject_cast<QLabel *>(widget))
        return { label->text() };
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return { edit->text() };
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return { group->title() };
    // A widget of another class, such as the table or the log pane, counts as showing no text.
    return {};
}

// The widgets of the form itself, without the parts Qt builds inside them.
QList<QWidget *> formWidgets(QWidget *window)
{
    QList<QWidget *> widgets;
    // findChildren searches the whole tree, so the result also holds the viewports, scroll bars
    // and popups that Qt creates inside tables, combo boxes and text panes.
    const auto all = window->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        const QString name = widget->objectName();
        // Both conditions are needed: some of Qt's inner widgets have no object name, others have
        // one that begins with qt_. What is left are the widgets named by the form.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            widgets << widget;
    }
    return widgets;
}

} // namespace

// All cases share one window, built before the first and deleted after the last, so a case that
// changes a widget has to put it back. Qt Test runs the private slots in the order they are
// declared, and a slot ending in _data fills the rows for the slot of the same name without that
// ending.
class FormTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first case. If a check in it fails, Qt Test runs none of the cases, so
    // they can rely on m_window being set.
    void initTestCase();
    void cleanupTestCase();

    void widgets_data();
    void widgets();
    void initialIndexes_data();
    void initialIndexes();
    void checkBoxes_data();
    void checkBoxes();
    void exactlyThreeWidgetsDisabled();
    void registerReadLabelShowsNone();
    void channelListHoldsOneTo256();
    void titleStartsWithProgramText();
    void layouts_data();
    void layouts();
    void gridCells_data();
    void gridCells();
    void areasStackedAtOneWidth();
    void textsFitTheirWidgets();
    void tableSettings();
    void tableHeadersCountOneToSixteen();
    void timeOutEditTakes255Characters();
    void logPaneEditable();

private:
    // Matches on object name and type together, at any depth, and returns null if either differs.
    // A widget that keeps its name but changes its class is therefore not found.
    template <typename T> T *child(const char *name)
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Declared before the window because members are destroyed in reverse order: a window still
    // alive at that point goes first, and the directory is removed after it.
    QTemporaryDir m_dir;
    QScopedPointer<MainWindow> m_window;
};

void FormTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Comes before the window is built, so that a relative path the window opens from its
    // constructor onwards lands in the temporary directory and not where the test was started.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // The offscreen platform picks a larger font than a desktop does; measure the form with the
    // desktop default so the fit checks below see what an operator sees.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    // Built only after the font is set, so the widgets have it from the start and their size hints
    // are computed with it.
    m_window.reset(new MainWindow);
    // The window has to be shown: the header visibility checks in tableSettings are true only for
    // widgets that are really on screen.
    m_window->show();
    // Runs the layout at once instead of waiting for the event loop, so the cases that read
    // geometry see final positions.
    m_window->layout()->activate();
}

// Deletes the window while its current directory still exists; the directory itself goes later,
// with the test object.
void FormTest::cleanupTestCase()
{
    m_window.reset();
}

// One row for each named widget: its exact class, the widget that must contain it and the texts it
// shows. The five group boxes are looked for in the central widget, the rest in their group box.
void FormTest::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QStringList>("texts");

    const QString central = QStringLiteral("centralwidget");
    const QString spi = QStringLiteral("groupBox_3");
    const QString uart = QStringLiteral("groupBox_2");
    const QString reg = QStringLiteral("groupBox_5");
    const QString vol = QStringLiteral("groupBox_4");
    const QString log = QStringLiteral("groupBox");
    // The object name serves as the row's tag too, so a failure names the widget at once.
    auto row = [](const char *name, const char *className, const QString &area,
                   const QStringList &texts) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << area
                            << texts;
    };

    row("groupBox_3", "QGroupBox", central, { "SPI配置区" });
    row("groupBox_2", "QGroupBox", central, { "串口配置区" });
    row("groupBox_5", "QGroupBox", central, { "寄存器配置及回读区" });
    row("groupBox_4", "QGroupBox", central, { "配置电压区" });
    row("groupBox", "QGroupBox", central, { "日志输出" });

    row("label", "QLabel", spi, { "SPI设备列表:" });
    row("comboBox_spiDevList", "QComboBox", spi, {});
    row("pushButton_spiRefreshDev", "QPushButton", spi, { "刷新设备列表" });
    row("pushButton_spiCloseDev", "QPushButton", spi, { "关闭设备" });
    row("pushButton_spiOpenDev", "QPushButton", spi, { "打开设备" });
    row("label_2", "QLabel", spi, { "模式:" });
    row("comboBox_spiMode", "QComboBox", spi, { "模式0", "模式1", "模式2", "模式3" });
    row("label_3", "QLabel", spi, { "时钟频率:" });
    // Item order is part of the check, since lists compare element by element: the same eight
    // clocks with 60MHz and 30MHz swapped would fail.
    row("comboBox_spiFreq", "QComboBox", spi,
        { "60MHz", "30MHz", "15MHz", "7.5MHz", "3.75MHz", "1.875MHz", "937.5KHz", "468.75KHz" });
    row("label_4", "QLabel", spi, { "数据:" });
    row("comboBox_spiDataOrder", "QComboBox", spi, { "LSB", "MSB" });
    row("label_7", "QLabel", spi, { "数据宽度:" });
    row("comboBox_spiDataLen", "QComboBox", spi, { "8bit", "16bit" });
    row("comboBox_spiCS1_POLA", "QComboBox", spi, { "CS1_POLA_LOW", "CS1_POLA_HIGH" });
    row("comboBox_spiCS2_POLA", "QComboBox", spi, { "CS2_POLA_LOW", "CS2_POLA_HIGH" });
    row("pushButton_spiInit", "QPushButton", spi, { "初始化SPI(C0)" });

    row("label_5", "QLabel", uart, { "UART设备列表:" });
    row("comboBox_uartDevList", "QComboBox", uart, {});
    row("pushButton_uartRefreshDev", "QPushButton", uart, { "刷新设备列表" });
    row("pushButton_uartCloseDev", "QPushButton", uart, { "关闭设备" });
    row("pushButton_uartOpenDev", "QPushButton", uart, { "打开设备" });
    row("label_6", "QLabel", uart, { "波特率:" });
    row("comboBox_uartBps", "QComboBox", uart, { "115200", "9600" });
    row("label_8", "QLabel", uart, { "校验位:" });
    row("comboBox_uartVerify", "QComboBox", uart, { "None", "Odd", "Even", "Mark", "Space" });
    row("label_9", "QLabel", uart, { "停止位:" });
    row("comboBox_uartStop", "QComboBox", uart, { "1位", "1.5位", "2位" });
    row("label_10", "QLabel", uart, { "数据位:" });
    row("comboBox_uartData", "QComboBox", uart, { "8" });
    row("label_11", "QLabel", uart, { "字节超时(ms):" });
    row("lineEdit_uartTimeOut", "QLineEdit", uart, { "0" });
    row("pushButton_uartSetPara", "QPushButton", uart, { "串口参数设置" });

    row("label_15", "QLabel", reg, { "DAC编号:" });
    row("comboBox_icdDacId", "QComboBox", reg, numbered(QStringLiteral("编号"), 1, 20));
    row("label_16", "QLabel", reg, { "DAC通道:" });
    row("comboBox_icdDacCh", "QComboBox", reg, numbered(QString(), 1, 256));
    row("checkBox_icdEN_TADC", "QCheckBox", reg, { "EN_TADC" });
    row("checkBox_icdFBK_EN", "QCheckBox", reg, { "FBK_EN" });
    row("checkBox_icdTEMPTEST", "QCheckBox", reg, { "TEMPTEST_EN" });
    // Object name and shown text differ here: checkBox_icdTEST_EN shows TEST_TADC, just as
    // checkBox_icdTEMPTEST shows TEMPTEST_EN. Look a box up by its object name, not by what the
    // operator reads.
    row("checkBox_icdTEST_EN", "QCheckBox", reg, { "TEST_TADC" });
    row("checkBox_icdTRIG_TADC", "QCheckBox", reg, { "TRIG_TADC" });
    row("label_17", "QLabel", reg, { "N_CLKDIV18:" });
    row("comboBox_icdADCClkPrs", "QComboBox", reg, { "00", "01", "10", "11" });
    row("label_19", "QLabel", reg, { "ICON18:" });
    row("comboBox_icdRefCurr", "QComboBox", reg, binaryCodes(16, 4));
    row("pushButton_icdRegConfig", "QPushButton", reg, { "寄存器配置" });
    row("label_20", "QLabel", reg, { "REG7至REG1读取的值:" });
    row("label_icdRegRead", "QLabel", reg, { "none" });
    row("pushButton_icdRegRead", "QPushButton", reg, { "寄存器回读" });

    row("label_12", "QLabel", vol, { "命令:" });
    row("comboBox_icdCmd", "QComboBox", vol, { "参数归零", "同值配置", "异值配置" });
    row("label_13", "QLabel", vol, { "分组:" });
    row("comboBox_icdGroup", "QComboBox", vol, { "所有DAC", "A/B分组", "OPA分组", "单个DAC" });
    row("label_14", "QLabel", vol, { "子分组:" });
    // The empty list is not an expectation here: widgets() skips the text check for this box, the
    // table and the log pane.
    row("comboBox_icdSubGroup", "QComboBox", vol, {});
    row("pushButton_icdSendVolCMD", "QPushButton", vol, { "发送电压命令" });
    row("tableWidget_volInput", "QTableWidget", vol, {});

    row("plainTextEdit_logOutput", "QPlainTextEdit", log, {});
}

void FormTest::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, area);
    QFETCH(QStringList, texts);

    // Asks for all matches and wants exactly one, because findChild would return the first of two
    // widgets with the same name and hide the duplicate.
    const auto found = m_window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *widget = found.first();
    // Compares the name of the real class, so a subclass of the expected one fails as well.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QWidget *container = m_window->findChild<QWidget *>(area);
    QVERIFY(container);
    // Accepts any depth, which is needed because many widgets sit in a layout holder inside the
    // group box rather than directly in it.
    QVERIFY(container->isAncestorOf(widget));
    // The subgroup list, the table and the pane are filled at run time, not by the form.
    const bool filledLater = name == QLatin1String("comboBox_icdSubGroup")
        || name == QLatin1String("tableWidget_volInput")
        || name == QLatin1String("plainTextEdit_logOutput");
    // Only the text check is left out for these three; their name, class and area have been
    // checked above.
    if (!filledLater)
        QCOMPARE(shownTexts(widget), texts);
}

void FormTest::initialIndexes_data()
{
    // String literals streamed into a row are stored as QString, read as UTF-8, so the text
    // columns must have that type for QFETCH to find them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("SPI mode") << "comboBox_spiMode" << 0 << "模式0";
    QTest::newRow("SPI clock") << "comboBox_spiFreq" << 0 << "60MHz";
    QTest::newRow("SPI bit order") << "comboBox_spiDataOrder" << 0 << "LSB";
    QTest::newRow("SPI data width") << "comboBox_spiDataLen" << 0 << "8bit";
    QTest::newRow("CS1 polarity") << "comboBox_spiCS1_POLA" << 0 << "CS1_POLA_LOW";
    QTest::newRow("CS2 polarity") << "comboBox_spiCS2_POLA" << 0 << "CS2_POLA_LOW";
    // With no items a combo box reports index -1 and an empty current text, so this row says that
    // no device is listed.
    QTest::newRow("SPI device list empty") << "comboBox_spiDevList" << -1 << "";
    QTest::newRow("UART device list empty") << "comboBox_uartDevList" << -1 << "";
    QTest::newRow("baud rate") << "comboBox_uartBps" << 0 << "115200";
    QTest::newRow("parity") << "comboBox_uartVerify" << 0 << "None";
    QTest::newRow("stop bits") << "comboBox_uartStop" << 0 << "1位";
    QTest::newRow("data bits") << "comboBox_uartData" << 0 << "8";
    QTest::newRow("DAC number") << "comboBox_icdDacId" << 0 << "编号1";
    QTest::newRow("N_CLKDIV18") << "comboBox_icdADCClkPrs" << 0 << "00";
    // The one list that starts away from its first item: index 8 among the four-digit codes is 8
    // in binary, 1000.
    QTest::newRow("ICON18") << "comboBox_icdRefCurr" << 8 << "1000";
    QTest::newRow("command") << "comboBox_icdCmd" << 0 << "参数归零";
    QTest::newRow("group") << "comboBox_icdGroup" << 0 << "所有DAC";
}

// Index and text are checked together: the index alone would still pass if the items were
// reordered, the text alone if the right item had moved.
void FormTest::initialIndexes()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(QString, text);

    auto *combo = m_window->findChild<QComboBox *>(name);
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), text);
}

void FormTest::checkBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checked");

    // The tags carry the text on the form, the first column the object name, and for TEST_TADC and
    // TEMPTEST_EN the two differ.
    QTest::newRow("EN_TADC ticked") << "checkBox_icdEN_TADC" << true;
    QTest::newRow("TEST_TADC ticked") << "checkBox_icdTEST_EN" << true;
    QTest::newRow("FBK_EN clear") << "checkBox_icdFBK_EN" << false;
    QTest::newRow("TEMPTEST_EN clear") << "checkBox_icdTEMPTEST" << false;
    QTest::newRow("TRIG_TADC clear") << "checkBox_icdTRIG_TADC" << false;
}

void FormTest::checkBoxes()
{
    QFETCH(QString, name);
    QFETCH(bool, checked);

    auto *box = m_window->findChild<QCheckBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->isChecked(), checked);
}

void FormTest::exactlyThreeWidgetsDisabled()
{
    QStringList disabled;
    const auto widgets = formWidgets(m_window.data());
    for (QWidget *widget : widgets) {
        // isEnabled is also false for a widget inside a disabled parent, so disabling a whole area
        // would put all its members on this list.
        if (!widget->isEnabled())
            disabled << widget->objectName();
    }
    // Sorting makes the comparison independent of the order of the widget tree. The expected names
    // must therefore be written in sorted order.
    disabled.sort();
    QCOMPARE(disabled,
        QStringList(
            { "pushButton_spiCloseDev", "pushButton_uartCloseDev", "pushButton_uartSetPara" }));
}

void FormTest::registerReadLabelShowsNone()
{
    auto *label = child<QLabel>("label_icdRegRead");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("none"));
}

void FormTest::channelListHoldsOneTo256()
{
    auto *combo = child<QComboBox>("comboBox_icdDacCh");
    QVERIFY(combo);
    QCOMPARE(combo->count(), 256);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->currentText(), QStringLiteral("1"));
    // The index is the channel less one: channel 1 is item 0 and channel 256 is item 255.
    QCOMPARE(combo->itemText(255), QStringLiteral("256"));
    // No item carries user data, so a channel can be taken only from an item's text or index.
    for (int i = 0; i < combo->count(); ++i)
        QVERIFY(!combo->itemData(i).isValid());
}

void FormTest::titleStartsWithProgramText()
{
    // Only the start of the title is fixed; the two checks below find their texts anywhere in it.
    // The message prints the actual title on failure.
    QVERIFY2(m_window->windowTitle().startsWith(
                 QStringLiteral("KR508控制软件 使用说明打开帮助->使用说明")),
        qPrintable(m_window->windowTitle()));
    QVERIFY(m_window->windowTitle().contains(QLatin1String("V1.0")));
    QVERIFY(m_window->windowTitle().contains(QLatin1String("25/06/20")));
}

// The members are listed in the order the layout holds its items. For a grid that is the order of
// insertion and says nothing about the cells, which gridCells checks.
void FormTest::layouts_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<QString>("layoutClass");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("SPI device buttons") << "layoutWidget2"
                                        << "horizontalLayout"
                                        << "QHBoxLayout"
                                        << QStringList({ "pushButton_spiRefreshDev",
                                               "pushButton_spiCloseDev", "pushButton_spiOpenDev" });
    QTest::newRow("SPI parameters")
        << "layoutWidget3"
        << "gridLayout"
        << "QGridLayout"
        << QStringList({ "label_2", "comboBox_spiMode", "label_3", "comboBox_spiFreq", "label_4",
               "comboBox_spiDataOrder", "label_7", "comboBox_spiDataLen" });
    QTest::newRow("chip selects") << "layoutWidget1"
                                  << "gridLayout_3"
                                  << "QGridLayout"
                                  << QStringList({ "comboBox_spiCS1_POLA", "comboBox_spiCS2_POLA",
                                         "pushButton_spiInit" });
    QTest::newRow("UART device buttons")
        << "layoutWidget_2"
        << "horizontalLayout_2"
        << "QHBoxLayout"
        << QStringList({ "pushButton_uartRefreshDev", "pushButton_uartCloseDev",
               "pushButton_uartOpenDev" });
    QTest::newRow("UART parameters")
        << "layoutWidget"
        << "horizontalLayout_3"
        << "QHBoxLayout"
        << QStringList({ "label_6", "comboBox_uartBps", "label_8", "comboBox_uartVerify", "label_9",
               "comboBox_uartStop", "label_10", "comboBox_uartData", "label_11",
               "lineEdit_uartTimeOut", "pushButton_uartSetPara" });
}

void FormTest::layouts()
{
    QFETCH(QString, container);
    QFETCH(QString, layoutName);
    QFETCH(QString, layoutClass);
    QFETCH(QStringList, members);

    auto *holder = m_window->findChild<QWidget *>(container);
    QVERIFY(holder);
    QLayout *layout = holder->layout();
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), layoutName);
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), layoutClass);
    // A layout set on a widget takes its margins from the style unless told otherwise, so zeros on
    // all sides have to be set by the form.
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));

    QStringList inOrder;
    for (int i = 0; i < layout->count(); ++i) {
        // widget() is null for spacers and nested layouts, which are passed over: adding a spacer
        // would not fail this case.
        if (QWidget *widget = layout->itemAt(i)->widget())
            inOrder << widget->objectName();
    }
    QCOMPARE(inOrder, members);
}

// Gives row, column and row span for each cell. There is no column for the column span because
// gridCells requires 1 throughout.
void FormTest::gridCells_data()
{
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("rowSpan");

    QTest::newRow("mode label") << "gridLayout"
                                << "label_2" << 0 << 0 << 1;
    QTest::newRow("mode") << "gridLayout"
                          << "comboBox_spiMode" << 0 << 1 << 1;
    QTest::newRow("clock label") << "gridLayout"
                                 << "label_3" << 0 << 2 << 1;
    QTest::newRow("clock") << "gridLayout"
                           << "comboBox_spiFreq" << 0 << 3 << 1;
    QTest::newRow("order label") << "gridLayout"
                                 << "label_4" << 1 << 0 << 1;
    QTest::newRow("order") << "gridLayout"
                           << "comboBox_spiDataOrder" << 1 << 1 << 1;
    QTest::newRow("width label") << "gridLayout"
                                 << "label_7" << 1 << 2 << 1;
    QTest::newRow("width") << "gridLayout"
                           << "comboBox_spiDataLen" << 1 << 3 << 1;
    QTest::newRow("CS1") << "gridLayout_3"
                         << "comboBox_spiCS1_POLA" << 0 << 0 << 1;
    QTest::newRow("CS2") << "gridLayout_3"
                         << "comboBox_spiCS2_POLA" << 1 << 0 << 1;
    // The button starts at row 0, column 1 and covers two rows, so it stands beside both CS1 at
    // row 0 and CS2 at row 1.
    QTest::newRow("init spans both rows") << "gridLayout_3"
                                          << "pushButton_spiInit" << 0 << 1 << 2;
}

void FormTest::gridCells()
{
    QFETCH(QString, layoutName);
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, rowSpan);

    auto *grid = m_window->findChild<QGridLayout *>(layoutName);
    QVERIFY(grid);
    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    const int index = grid->indexOf(widget);
    // indexOf gives -1 for a widget that is not in this grid. It is checked first because
    // getItemPosition leaves its outputs unset for a bad index.
    QVERIFY(index >= 0);
    int r = -1, c = -1, rs = 0, cs = 0;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rs, rowSpan);
    QCOMPARE(cs, 1);
}

void FormTest::areasStackedAtOneWidth()
{
    // The positions checked below and the widths in textsFitTheirWidgets are those of this window
    // size.
    QCOMPARE(m_window->size(), QSize(703, 997));
    QWidget *central = child<QWidget>("centralwidget");
    QVERIFY(central);
    QCOMPARE(m_window->centralWidget(), central);
    // menuBar() and statusBar() create an empty bar when the window has none, so a non-null result
    // would prove nothing. Comparing with the named child shows that the bar is the form's own.
    QCOMPARE(static_cast<QWidget *>(m_window->menuBar()), child<QWidget>("menubar"));
    QCOMPARE(static_cast<QWidget *>(m_window->statusBar()), child<QWidget>("statusbar"));

    // From top to bottom as on screen; the numbers in the names do not follow that order.
    const char *order[] = { "groupBox_3", "groupBox_2", "groupBox_5", "groupBox_4", "groupBox" };
    // A default QRect is invalid, so the first area has nothing to be compared with and the block
    // below is skipped for it.
    QRect previous;
    for (const char *name : order) {
        auto *area = child<QGroupBox>(name);
        QVERIFY2(area, name);
        // Geometry is relative to the parent, so the rectangles can be compared with each other
        // only if all areas have the same one.
        QCOMPARE(area->parentWidget(), central);
        const QRect rect = area->geometry();
        QVERIFY2(central->rect().contains(rect), name);
        if (previous.isValid()) {
            QCOMPARE(rect.x(), previous.x());
            QCOMPARE(rect.width(), previous.width());
            // bottom() is the last row inside the rectangle, top + height - 1. An area at 10 with
            // height 20 ends at 29, so the next may start at 30: touching is allowed, sharing a
            // row is not.
            QVERIFY2(rect.top() > previous.bottom(), name);
        }
        previous = rect;
    }
}

// Every text must be readable at the window's size: no widget narrower than its text needs,
// and every widget inside the area that holds it.
void FormTest::textsFitTheirWidgets()
{
    // Faults are collected and reported together at the end, so one run names every widget that
    // does not fit instead of stopping at the first.
    QStringList faults;
    QWidget *central = child<QWidget>("centralwidget");
    const auto widgets = formWidgets(m_window.data());
    for (QWidget *widget : widgets) {
        // Only labels, buttons and combo boxes are measured, since their size hint follows their
        // text.
        if (!qobject_cast<QLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget)
            && !qobject_cast<QComboBox *>(widget))
            continue;
        // A row shown only when it has something to say is not read while hidden.
        if (!central->isAncestorOf(widget) || !widget->isVisibleTo(m_window.data()))
            continue;
        const QString name = widget->objectName();
        // The hint covers the text plus what the style draws around it. With a hint of 95, a
        // widget 95 px wide passes and one of 94 is a fault.
        if (widget->width() < widget->sizeHint().width())
            faults << QStringLiteral("%1 is %2 px wide and needs %3")
                          .arg(name)
                          .arg(widget->width())
                          .arg(widget->sizeHint().width());
        QWidget *area = widget->parentWidget();
        // Climbs past the layout holders to the nearest group box and ends with null if there is
        // none.
        while (area && !qobject_cast<QGroupBox *>(area))
            area = area->parentWidget();
        if (!area) {
            faults << name + QStringLiteral(" is in no area");
            continue;
        }
        // Mapped into the area's coordinates because geometry() is relative to the direct parent,
        // often a layout holder with its own origin. mapTo needs a real ancestor, hence the null
        // check before it.
        const QRect inArea(widget->mapTo(area, QPoint(0, 0)), widget->size());
        // contentsRect leaves out the frame and the title of the group box, so a widget that
        // overlaps the title is also reported.
        if (!area->contentsRect().contains(inArea))
            faults << QStringLiteral("%1 leaves %2").arg(name, area->objectName());
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void FormTest::tableSettings()
{
    auto *table = child<QTableWidget>("tableWidget_volInput");
    QVERIFY(table);
    // 16 by 16 makes 256 cells, as many as the channel list has items.
    QCOMPARE(table->rowCount(), 16);
    QCOMPARE(table->columnCount(), 16);
    QCOMPARE(table->autoScrollMargin(), 16);
    QCOMPARE(table->horizontalHeader()->minimumSectionSize(), 20);
    QCOMPARE(table->horizontalHeader()->defaultSectionSize(), 40);
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 25);

    // Everything else as Qt sets it, so each cell is edited in place.
    QTableWidget plain;
    // Compared with a fresh table rather than written-out values, so the expectation follows the
    // defaults of the Qt in use.
    QCOMPARE(table->editTriggers(), plain.editTriggers());
    QCOMPARE(table->selectionMode(), plain.selectionMode());
    QCOMPARE(table->selectionBehavior(), plain.selectionBehavior());
    QCOMPARE(table->horizontalHeader()->isVisible(), true);
    QCOMPARE(table->verticalHeader()->isVisible(), true);
}

void FormTest::tableHeadersCountOneToSixteen()
{
    auto *table = child<QTableWidget>("tableWidget_volInput");
    QVERIFY(table);
    for (int i = 0; i < 16; ++i) {
        // A null header item means that no text was set, so the model supplies the number itself:
        // section 0 shows 1 and section 15 shows 16. Setting header texts, even the same numbers,
        // would fail here.
        QVERIFY(!table->horizontalHeaderItem(i));
        QVERIFY(!table->verticalHeaderItem(i));
        const QString number = QString::number(i + 1);
        QCOMPARE(table->model()->headerData(i, Qt::Horizontal).toString(), number);
        QCOMPARE(table->model()->headerData(i, Qt::Vertical).toString(), number);
    }
}

void FormTest::timeOutEditTakes255Characters()
{
    auto *edit = child<QLineEdit>("lineEdit_uartTimeOut");
    QVERIFY(edit);
    QCOMPARE(edit->maxLength(), 255);
    // With neither validator nor input mask the field takes any character, so its text need not be
    // a number.
    QVERIFY(!edit->validator());
    QVERIFY(edit->inputMask().isEmpty());

    // Kept for the end of the case, because the window is shared and the form's own text is 0.
    const QString before = edit->text();
    edit->clear();
    // Key events go through the same path as an operator's typing, while setText would pass a
    // validator by.
    QTest::keyClicks(edit, QStringLiteral("12a-%x"));
    QCOMPARE(edit->text(), QStringLiteral("12a-%x"));
    edit->clear();
    // Of the 300 digits typed the first 255 stay and the other 45 are dropped. The field is
    // cleared first, or the six characters typed before would take up part of the 255.
    QTest::keyClicks(edit, QString(300, QLatin1Char('7')));
    QCOMPARE(edit->text(), QString(255, QLatin1Char('7')));
    edit->setText(before);
}

void FormTest::logPaneEditable()
{
    auto *pane = child<QPlainTextEdit>("plainTextEdit_logOutput");
    QVERIFY(pane);
    QVERIFY(!pane->isReadOnly());
    auto *area = child<QGroupBox>("groupBox");
    // The pane sits directly in the group box, so its geometry is already in the area's
    // coordinates and needs no mapping, unlike in textsFitTheirWidgets.
    QCOMPARE(pane->parentWidget(), area);
    const QRect inner = area->contentsRect();
    QVERIFY2(inner.contains(pane->geometry()),
        qPrintable(QStringLiteral("area %1,%2 to %3,%4")
                       .arg(inner.left())
                       .arg(inner.top())
                       .arg(inner.right())
                       .arg(inner.bottom())));
}

// Supplies a main() that creates a QApplication, which widgets need. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
