/*
 * Runs a real main window inside a controlled world: a temporary current directory, a clock that
 * moves only when told to, sleeps that return at once, and simulated bridges. Tests act on the
 * window by object name, then read back the widgets, the captured log, the message boxes, the
 * sleeps and the recording files. The take functions empty what they return, so each call covers
 * only what happened since the last one. Setup and teardown depend on order, because the window,
 * the log capture and the platform hooks refer to one another.
 */
#include "windowfixture.h"

#include "ch347sim.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "standin_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QTimer>

const QDateTime WindowFixture::kStart(QDate(2024, 1, 2), QTime(3, 4, 5));
// Each digit is one widget in the order listed by serialPattern() or spiPattern(), 1 for enabled.
// "1100" means the device list and the open button are enabled while the close and parameter
// buttons are not.
const QString WindowFixture::kUartClosed = QStringLiteral("1100");
const QString WindowFixture::kUartOpen = QStringLiteral("0011");
const QString WindowFixture::kSpiClosed = QStringLiteral("1101");
const QString WindowFixture::kSpiOpen = QStringLiteral("0011");

WindowFixture::WindowFixture(Pane pane)
    : m_previousDir(QDir::currentPath())
    , m_now(kStart)
    , m_boxes(new BoxCatcher)
{
    if (!m_dir.isValid())
        qFatal("no temporary directory");
    QDir::setCurrent(m_dir.path());
    // The clock, the sleeper and the reset of the simulation come before the window is built, so
    // its constructor already runs under them.
    platform::setClock([this] { return m_now; });
    // No real time passes: a sleep of 50 ms is noted and moves the clock on by 50 ms.
    platform::setSleeper([this](unsigned ms) {
        m_sleeps << ms;
        m_slept += ms;
        m_now = m_now.addMSecs(ms);
        // An armed reply arrives during the next sleep, as if the device had answered while the
        // host waited. It is disarmed first, so it is delivered once.
        if (m_replyArmed) {
            m_replyArmed = false;
            ch347sim_uart_inject(
                0, reinterpret_cast<const unsigned char *>(m_reply.constData()), m_reply.size());
        }
        slept(ms);
    });
    ch347sim_default();

    m_window.reset(new MainWindow);
    // After the window installed its own handler, which it feeds on request.
    m_log.reset(new LogCapture(
        pane == Pane::Fed ? LogCapture::Forward::ToPrevious : LogCapture::Forward::No));
}

WindowFixture::~WindowFixture()
{
    closeWindow();
    // The window's handler, which the capture puts back, must not outlive the window.
    m_log.reset();
    qInstallMessageHandler(nullptr);
    // The sleeper and the clock capture this fixture, so they must be taken out before it is gone.
    platform::setSleeper({});
    platform::setClock({});
    QDir::setCurrent(m_previousDir);
    ch347sim_default();
}

// A test may call this early; the destructor's second call then changes nothing. Afterwards the
// functions that look up widgets must not be used.
void WindowFixture::closeWindow()
{
    // Still keeping messages while the window goes, but no longer feeding its pane.
    m_log->stopForwarding();
    m_window.reset();
}

QWidget *WindowFixture::widget(const char *objectName) const
{
    auto *found = m_window->findChild<QWidget *>(QString::fromLatin1(objectName));
    // qFatal ends the program, so callers can use the result without a null check.
    if (!found)
        qFatal("the window has no widget %s", objectName);
    return found;
}

// Reads the table row by row, so row 2, column 5 is at index 37. Text that is not a whole number
// reads as 0.
QVector<int> WindowFixture::cellCodes() const
{
    QVector<int> codes;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            codes << cell(row, column)->text().toInt();
    return codes;
}

void WindowFixture::watchDevicesByHand()
{
    m_window->mw_setDeviceWatch(true);
    // With its timer stopped, the watch no longer fires by itself in real time, and the test
    // decides when a check happens.
    m_window->findChild<QTimer *>(QStringLiteral("mw_deviceWatch"))->stop();
}

QComboBox *WindowFixture::combo(const char *objectName) const
{
    return child<QComboBox>(objectName);
}

QStringList WindowFixture::items(const char *comboName) const
{
    const QComboBox *box = combo(comboName);
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QTableWidgetItem *WindowFixture::cell(int row, int column) const
{
    return child<QTableWidget>("tableWidget_volInput")->item(row, column);
}

void WindowFixture::click(const char *objectName)
{
    child<QAbstractButton>(objectName)->click();
}

void WindowFixture::invoke(const char *slotName)
{
    // The direct connection runs the slot before this returns, so its effects can be checked
    // straight away.
    if (!QMetaObject::invokeMethod(m_window.get(), slotName, Qt::DirectConnection))
        qFatal("the window has no slot %s", slotName);
}

QString WindowFixture::enabled(std::initializer_list<const char *> objectNames) const
{
    QString pattern;
    for (const char *name : objectNames)
        pattern += widget(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

// Refreshes the list before opening, and judges success by the buttons: open disabled and close
// enabled.
bool WindowFixture::openUart()
{
    click("pushButton_uartRefreshDev");
    click("pushButton_uartOpenDev");
    return !widget("pushButton_uartOpenDev")->isEnabled()
        && widget("pushButton_uartCloseDev")->isEnabled();
}

// The arguments are positions in the combo boxes, not the values shown there.
void WindowFixture::sendVoltage(int command, int group, int subGroup)
{
    combo("comboBox_icdCmd")->setCurrentIndex(command);
    combo("comboBox_icdGroup")->setCurrentIndex(group);
    combo("comboBox_icdSubGroup")->setCurrentIndex(subGroup);
    click("pushButton_icdSendVolCMD");
}

QList<ShownBox> WindowFixture::takeBoxes()
{
    QList<ShownBox> taken = m_boxes->shown;
    m_boxes->shown.clear();
    return taken;
}

QStringList WindowFixture::takeLog()
{
    return m_log->take();
}

QStringList WindowFixture::log() const
{
    return m_log->kept();
}

QStringList WindowFixture::logLinesStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &line : m_log->kept()) {
        if (line.startsWith(prefix))
            matching << line;
    }
    return matching;
}

QVector<unsigned> WindowFixture::takeSleeps()
{
    QVector<unsigned> taken = m_sleeps;
    m_sleeps.clear();
    return taken;
}

QStringList WindowFixture::recordingFiles() const
{
    return dir().entryList(
        { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files, QDir::Name);
}

QStringList WindowFixture::recordedLines(const QString &fileName) const
{
    QFile file(dir().filePath(fileName));
    // A file that cannot be opened gives the same empty list as an empty file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

QByteArray WindowFixture::uartWritten(int index)
{
    return standin::uartBytes(index);
}

QString WindowFixture::serialPattern() const
{
    return enabled({ "comboBox_uartDevList", "pushButton_uartOpenDev", "pushButton_uartCloseDev",
        "pushButton_uartSetPara" });
}

QString WindowFixture::spiPattern() const
{
    return enabled({ "comboBox_spiDevList", "pushButton_spiOpenDev", "pushButton_spiCloseDev",
        "pushButton_spiInit" });
}

// An empty list checks that no box was shown. A failed check returns only from this function, so
// the calling test carries on, though it is marked as failed.
void WindowFixture::expectErrorBoxes(const QStringList &texts)
{
    const QList<ShownBox> boxes = takeBoxes();
    QStringList shown;
    for (const ShownBox &box : boxes) {
        QCOMPARE(box.title, QStringLiteral("ERROR"));
        QVERIFY2(box.yesNoButtons, qPrintable(box.text));
        QVERIFY2(box.yesIsDefault, qPrintable(box.text));
        shown << box.text;
    }
    QCOMPARE(shown, texts);
}
