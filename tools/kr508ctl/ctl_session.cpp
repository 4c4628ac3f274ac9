#include "ctl_session.h"

#include "drv_uart.h"
#include "platform_sleep.h"

#include <QDir>
#include <QTextStream>

namespace ctl {

MessageSink *MessageSink::s_current = nullptr;

MessageSink::MessageSink(QTextStream *err, bool verbose)
    : m_err(err)
    , m_verbose(verbose)
{
    s_current = this;
    m_previous = qInstallMessageHandler(&MessageSink::handle);
}

MessageSink::~MessageSink()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

bool MessageSink::takeWriteFailure()
{
    const bool failed = m_writeFailed;
    m_writeFailed = false;
    return failed;
}

void MessageSink::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    MessageSink *self = s_current;
    if (!self)
        return;
    // The drivers stream one string, which the debug stream puts in quotes.
    const bool quoted = message.size() >= 2 && message.startsWith(QLatin1Char('"'))
        && message.endsWith(QLatin1Char('"'));
    const QString text = quoted ? message.mid(1, message.size() - 2) : message;
    self->m_last = text;
    // The service does not report a failed write; the driver's line is the only sign of it.
    if (text.startsWith(QLatin1String("frame:")) && text.endsWith(QLatin1String(" failure.")))
        self->m_writeFailed = true;
    if (self->m_verbose || type != QtDebugMsg)
        *self->m_err << text << '\n' << Qt::flush;
}

Session::Session(MessageSink &sink)
    : m_sink(sink)
    , m_icd(new APP_Icd)
{
    m_icd->ICD_init();
}

Session::~Session()
{
    closeUart();
}

QString Session::withDriverLine(const QString &text) const
{
    const QString line = m_sink.lastMessage();
    return line.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, line);
}

bool Session::openUart(const UartOptions &options, QString *error)
{
    DRV_Uart *uart = m_icd->icd_uart;
    if (!options.port.isEmpty()) {
        // A system port is opened by its name: no list to build.
        if (uart->Uart_openPort(options.port) != 1) {
            *error = QStringLiteral("cannot open %1: %2").arg(options.port, uart->Uart_openError());
            return false;
        }
        return startSession(options, error);
    }
    const unsigned long count = uart->Uart_enumDevice();
    if (count == 0) {
        *error = QStringLiteral("not find uart device!");
        return false;
    }
    if (options.bridge < 0 || static_cast<unsigned long>(options.bridge) >= count) {
        *error = QStringLiteral("no UART bridge at position %1; %2 listed")
                     .arg(options.bridge)
                     .arg(count);
        return false;
    }
    if (uart->Uart_openDevice(static_cast<unsigned long>(options.bridge)) != 1) {
        *error = withDriverLine(QStringLiteral("cannot open the UART"));
        return false;
    }
    return startSession(options, error);
}

bool Session::startSession(const UartOptions &options, QString *error)
{
    DRV_Uart *uart = m_icd->icd_uart;
    // Each opening gets its own recording file, as in the window; without one nothing is sent,
    // since a frame that is not recorded would be lost to the decoder.
    const QDir here = QDir::current();
    if (!m_icd->ICD_newRecordFile()) {
        uart->Uart_closeDevice();
        *error = QStringLiteral("new Data Recording File failed! (in %1)").arg(here.path());
        return false;
    }
    // The name sorts by its time, so the last one is the file just started.
    const QStringList names
        = here.entryList({ QStringLiteral("%1_*.txt").arg(QLatin1String(APP_Icd::kRecordPrefix)) },
            QDir::Files, QDir::Name);
    m_recordFile = names.isEmpty() ? QString() : names.last();

    if (uart->Uart_setPara(options.baudRate, options.stopBits, options.parity, options.dataBits,
            options.byteTimeout)
        == 0) {
        *error = withDriverLine(QStringLiteral("set uart para failed!"));
        uart->Uart_closeDevice();
        return false;
    }
    return true;
}

void Session::closeUart()
{
    if (uartOpen()) {
        m_icd->icd_uart->Uart_closeDevice();
        m_icd->ICD_closeRecordFile();
    }
}

bool Session::uartOpen() const
{
    return m_icd->icd_uart->devOpened != 0;
}

void Session::setCodes(const QVector<int> &codes)
{
    for (int i = 0; i < codes.size() && i < icd::kChannels; ++i)
        m_icd->ICD_setDacValue(i / icd::kColumns, i % icd::kColumns, codes.at(i));
}

bool Session::setCode(int row, int column, int value)
{
    return m_icd->ICD_setDacValue(row, column, value);
}

bool Session::afterSend(bool accepted, const QString &refusal, int *counter, QString *error)
{
    if (!accepted) {
        *error = refusal;
        return false;
    }
    ++m_frames;
    *counter = m_frames % 256;
    if (m_sink.takeWriteFailure()) {
        *error = withDriverLine(QStringLiteral("the frame was not written"));
        return false;
    }
    // Sent, but a recording file that misses a frame is a file failure all the same.
    if (m_icd->ICD_recordsLost() != m_recordsLost) {
        m_recordsLost = m_icd->ICD_recordsLost();
        *error
            = QStringLiteral("frame %1 was sent but could not be written to the recording file %2")
                  .arg(*counter)
                  .arg(recordFile());
        return false;
    }
    return true;
}

bool Session::sendVoltage(
    int commandIndex, int groupIndex, int subIndex, int *counter, QString *error)
{
    const uint8_t command = icd::commandForIndex(commandIndex);
    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    return afterSend(m_icd->ICD_sendVolCmd(command, s.group, s.subGroup),
        QStringLiteral("the service refused command %1 with selectors %2, %3")
            .arg(command)
            .arg(s.group)
            .arg(s.subGroup),
        counter, error);
}

bool Session::sendRegConfig(const icd::RegConfig &config, int *counter, QString *error)
{
    const std::array<uint8_t, 4> p = icd::packRegConfig(config);
    return afterSend(m_icd->ICD_sendRegConfig(p[0], p[1], p[2], p[3]),
        QStringLiteral("set reg para failed!"), counter, error);
}

bool Session::readRegisters(int dacNumber, QByteArray *reply, ParsedData *fields, QString *error)
{
    reply->clear();
    int counter = 0;
    if (!afterSend(m_icd->ICD_sendRegRead(static_cast<uint8_t>(dacNumber)),
            QStringLiteral("write read reg para failed!"), &counter, error))
        return false;
    // The board needs this long to queue its reply; it is read once, whatever has arrived.
    platform::sleepMs(icd::kRegReplyWaitMs);
    // Through the service, which records the reply as received, as the window does.
    if (m_icd->ICD_readRegisterReply(*reply) == 0) {
        *error = withDriverLine(QStringLiteral("read reg para failed!"));
        return false;
    }
    if (reply->size() < icd::kRegReplySize) {
        *error = QStringLiteral("the register reply has %1 bytes, expected %2: %3")
                     .arg(reply->size())
                     .arg(icd::kRegReplySize)
                     .arg(QString::fromLatin1(reply->toHex(' ')));
        return false;
    }
    *fields = m_icd->ICD_parseRegisterData(*reply);
    return true;
}

} // namespace ctl
