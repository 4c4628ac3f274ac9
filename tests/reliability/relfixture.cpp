#include "relfixture.h"

#include "app_icd.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "drv_uart.h"
#include "platform_clock.h"
#include "platform_sleep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextStream>
#include <QtGlobal>

namespace {

QStringList &kept()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler windowHandler = nullptr;
bool feedPane = false;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    kept() << (type == QtWarningMsg ? QStringLiteral("[warning] ") + message : message);
    if (feedPane && windowHandler)
        windowHandler(type, context, message);
}

} // namespace

// Answers every message box as soon as it shows, from inside the box's own event loop.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    QList<ShownBox> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
        if (box) {
            ShownBox seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.yesNo = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No);
            seen.yesDefault = box->defaultButton() != nullptr
                && static_cast<QAbstractButton *>(box->defaultButton())
                    == box->button(QMessageBox::Yes);
            shown << seen;
            QMetaObject::invokeMethod(
                box,
                [box] {
                    if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->done(QMessageBox::Ok);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

const QDateTime RelFixture::kStart(QDate(2024, 1, 2), QTime(3, 4, 5));

RelFixture::RelFixture(Pane pane)
    : m_previousDir(QDir::currentPath())
    , m_now(kStart)
    , m_boxes(new BoxAnswerer)
{
    if (!m_dir.isValid())
        qFatal("no temporary directory");
    QDir::setCurrent(m_dir.path());
    platform::setClock([this] { return m_now; });
    // The close settle time and the reply wait pass at once, for the window and the stand-in.
    platform::setSleeper([this](unsigned ms) {
        m_slept += ms;
        m_now = m_now.addMSecs(ms);
        ch347sim_advance_ms(int(ms));
        if (m_duringWait)
            m_duringWait(ms);
    });
    ch347sim_default();

    m_window.reset(new MainWindow);
    kept().clear();
    feedPane = pane == Pane::Fed;
    windowHandler = qInstallMessageHandler(keepMessage);
}

RelFixture::~RelFixture()
{
    // Still keeping messages while the window goes, but no longer feeding its pane.
    feedPane = false;
    m_window.reset();
    qInstallMessageHandler(nullptr);
    windowHandler = nullptr;
    kept().clear();
    platform::setSleeper({});
    platform::setClock({});
    QDir::setCurrent(m_previousDir);
    ch347sim_default();
}

APP_Icd &RelFixture::icd() const
{
    auto *service = m_window->findChild<APP_Icd *>();
    if (!service)
        qFatal("the window has no command service");
    return *service;
}

DRV_Uart &RelFixture::uart() const
{
    return *icd().icd_uart;
}

DRV_Spi &RelFixture::spi() const
{
    return *icd().icd_spi;
}

QWidget *RelFixture::widget(const char *objectName) const
{
    auto *found = m_window->findChild<QWidget *>(QString::fromLatin1(objectName));
    if (!found)
        qFatal("the window has no widget %s", objectName);
    return found;
}

QComboBox *RelFixture::combo(const char *objectName) const
{
    return child<QComboBox>(objectName);
}

void RelFixture::click(const char *objectName)
{
    child<QAbstractButton>(objectName)->click();
}

bool RelFixture::openUart()
{
    click("pushButton_uartRefreshDev");
    click("pushButton_uartOpenDev");
    return serialPattern() == QLatin1String("0011");
}

bool RelFixture::openSpi()
{
    click("pushButton_spiRefreshDev");
    click("pushButton_spiOpenDev");
    return spiPattern() == QLatin1String("001");
}

QString RelFixture::serialPattern() const
{
    QString pattern;
    for (const char *name : { "comboBox_uartDevList", "pushButton_uartOpenDev",
             "pushButton_uartCloseDev", "pushButton_uartSetPara" })
        pattern += widget(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

QString RelFixture::spiPattern() const
{
    QString pattern;
    for (const char *name :
        { "comboBox_spiDevList", "pushButton_spiOpenDev", "pushButton_spiCloseDev" })
        pattern += widget(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

QList<ShownBox> RelFixture::takeBoxes()
{
    QList<ShownBox> taken = m_boxes->shown;
    m_boxes->shown.clear();
    return taken;
}

QStringList RelFixture::takeLog()
{
    QStringList taken = kept();
    kept().clear();
    return taken;
}

QStringList RelFixture::log() const
{
    return kept();
}

QString RelFixture::pane()
{
    QCoreApplication::processEvents();
    return child<QPlainTextEdit>("plainTextEdit_logOutput")->toPlainText();
}

QStringList RelFixture::recordingFiles() const
{
    return dir().entryList(
        { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files, QDir::Name);
}

QStringList RelFixture::recordedLines(const QString &fileName) const
{
    QFile file(dir().filePath(fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

QByteArray RelFixture::uartWritten(int index)
{
    const long total = ch347sim_uart_written(index, nullptr, 0);
    QByteArray bytes(int(total), '\0');
    ch347sim_uart_written(index, reinterpret_cast<unsigned char *>(bytes.data()), total);
    return bytes;
}
