/*
 * Runs the main window with its directory, clock, sleeps, message boxes and log output under a
 * test's control, and hands back what the window did. The constructor puts these substitutes in
 * place before it builds the window, and the destructor withdraws them once the window is gone. In
 * between, a test presses buttons through the lookup helpers while an application-wide event
 * filter answers boxes and a message handler gathers lines. The log list, clock, sleeper and
 * current directory belong to the whole process, so two fixtures must not be alive at once.
 */
#include "panelfixture.h"

#include "ch347sim.h"
#include "platform_clock.h"
#include "platform_sleep.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTableWidget>
#include <QtGlobal>

namespace {

// A Qt message handler is a plain function with no object attached, so the lines live in this
// static list, created on first use.
QStringList &capturedLog()
{
    static QStringList lines;
    return lines;
}

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        capturedLog() << message;
        break;
    case QtWarningMsg:
        capturedLog() << QStringLiteral("[warning] ") + message;
        break;
    default:
        capturedLog() << QStringLiteral("[other] ") + message;
        break;
    }
}

} // namespace

// Answers every message box as soon as it is shown, from inside the box's own event loop.
class BoxCatcher : public QObject
{
public:
    BoxCatcher() { qApp->installEventFilter(this); }
    ~BoxCatcher() override { qApp->removeEventFilter(this); }

    QList<ShownBox> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                ShownBox seen;
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.yesNoButtons = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No);
                // The null check matters: a box with neither a default button nor a Yes button
                // would otherwise compare null with null and count as Yes by default.
                seen.yesIsDefault = box->defaultButton() != nullptr
                    && static_cast<QAbstractButton *>(box->defaultButton())
                        == box->button(QMessageBox::Yes);
                shown << seen;
                // Queued, because the Show event arrives before exec() has entered its loop; an
                // answer given right here would come too early for that loop to end on it. With
                // the box as context, the call is dropped if the box is destroyed first.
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
        }
        return QObject::eventFilter(watched, event);
    }
};

const QDateTime PanelFixture::kStart(QDate(2024, 1, 2), QTime(3, 4, 5));

PanelFixture::PanelFixture()
    : m_previousDir(QDir::currentPath())
    , m_now(kStart)
    , m_boxes(new BoxCatcher)
{
    if (!m_dir.isValid())
        qFatal("no temporary directory");
    QDir::setCurrent(m_dir.path());
    platform::setClock([this] { return m_now; });
    // No real time passes: a sleep of 20 ms is noted and moves the clock from 03:04:05.000 to
    // 03:04:05.020.
    platform::setSleeper([this](unsigned ms) {
        m_sleeps << ms;
        m_now = m_now.addMSecs(ms);
    });
    ch347sim_default();

    m_window.reset(new MainWindow);
    // After the window installed its own handler: the tests read the messages directly.
    capturedLog().clear();
    qInstallMessageHandler(captureMessage);
}

// The clock and sleeper lambdas hold this object's address, so they are withdrawn here. The
// temporary directory is deleted after this body, when the process has already moved back out of
// it.
PanelFixture::~PanelFixture()
{
    // Still capturing while the window goes, so nothing is routed to a deleted pane.
    m_window.reset();
    qInstallMessageHandler(nullptr);
    capturedLog().clear();
    platform::setSleeper({});
    platform::setClock({});
    QDir::setCurrent(m_previousDir);
    ch347sim_default();
}

QWidget *PanelFixture::findWidget(const char *objectName) const
{
    // A wrong name ends the run here instead of giving a null pointer to child(), whose cast is
    // unchecked: the caller must ask for the widget's real type.
    auto *widget = m_window->findChild<QWidget *>(QString::fromLatin1(objectName));
    if (!widget)
        qFatal("the window has no widget %s", objectName);
    return widget;
}

QComboBox *PanelFixture::combo(const char *objectName) const
{
    return child<QComboBox>(objectName);
}

QTableWidgetItem *PanelFixture::cell(int row, int column) const
{
    return child<QTableWidget>("tableWidget_volInput")->item(row, column);
}

void PanelFixture::click(const char *objectName)
{
    child<QAbstractButton>(objectName)->click();
}

void PanelFixture::invoke(const char *slotName)
{
    // A direct call, so the handler has finished when invoke() returns.
    if (!QMetaObject::invokeMethod(m_window.get(), slotName, Qt::DirectConnection))
        qFatal("the window has no slot %s", slotName);
}

QString PanelFixture::enabled(std::initializer_list<const char *> objectNames) const
{
    QString pattern;
    for (const char *name : objectNames)
        pattern += findWidget(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return pattern;
}

bool PanelFixture::openUart()
{
    click("pushButton_uartRefreshDev");
    click("pushButton_uartOpenDev");
    return !findWidget("pushButton_uartOpenDev")->isEnabled()
        && findWidget("pushButton_uartCloseDev")->isEnabled();
}

void PanelFixture::sendVoltage(int command, int group, int subGroup)
{
    combo("comboBox_icdCmd")->setCurrentIndex(command);
    combo("comboBox_icdGroup")->setCurrentIndex(group);
    combo("comboBox_icdSubGroup")->setCurrentIndex(subGroup);
    click("pushButton_icdSendVolCMD");
}

QList<ShownBox> PanelFixture::takeBoxes()
{
    QList<ShownBox> taken = m_boxes->shown;
    m_boxes->shown.clear();
    return taken;
}

QStringList PanelFixture::takeLog()
{
    QStringList taken = capturedLog();
    capturedLog().clear();
    return taken;
}

QStringList PanelFixture::logLinesStartingWith(const QString &prefix) const
{
    QStringList matching;
    for (const QString &line : capturedLog()) {
        if (line.startsWith(prefix))
            matching << line;
    }
    return matching;
}

QVector<unsigned> PanelFixture::takeSleeps()
{
    QVector<unsigned> taken = m_sleeps;
    m_sleeps.clear();
    return taken;
}

QStringList PanelFixture::recordingFiles() const
{
    // Only plain files count, so a directory with a matching name is left out. The stamp has a
    // fixed width, which makes name order time order.
    return dir().entryList(
        { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files, QDir::Name);
}

QByteArray PanelFixture::uartWritten(int index)
{
    // The first call, with no buffer, only asks for the length; the second fills an array of
    // exactly that size.
    const long total = ch347sim_uart_written(index, nullptr, 0);
    QByteArray bytes(int(total), '\0');
    ch347sim_uart_written(index, reinterpret_cast<unsigned char *>(bytes.data()), total);
    return bytes;
}
