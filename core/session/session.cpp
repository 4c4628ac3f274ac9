/*
 * Drives a board through the command service, its UART driver and the gate, and turns their
 * results into faults and signals. Opening runs as lock, device, recording file, line; a voltage
 * frame runs as gate check, pending record, send, outcome, then afterFrame(). fail() and succeed()
 * overwrite m_lastFault, so code that cleans up after a failure saves the fault first and puts it
 * back. m_gate.held() keeps what the board holds and m_lock the claim on its identity; close()
 * lets both go.
 */
#include "session.h"

#include "app_icd.h"
#include "boardidentity.h"
#include "drv_uart.h"
#include "platform_clock.h"
#include "platform_sleep.h"

#include <QDir>
#include <QJsonObject>

namespace kr508 {

namespace {

// Puts the driver's detail behind the session's text: "cannot open the UART" with "busy" gives
// "cannot open the UART (busy)". An empty detail adds no parentheses.
QString withLine(const QString &text, const QString &line)
{
    return line.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, line);
}

} // namespace

Session::Session(APP_Icd *service, QObject *parent)
    : QObject(parent)
    , m_icd(service)
    , m_queue(this)
    , m_gate(this)
{
    // Lets Qt carry these types as signal arguments through queued connections.
    qRegisterMetaType<kr508::Fault>();
    qRegisterMetaType<kr508::RegisterReading>();
    // Settled before the lines below, which take the SPI driver, a signal source and the UART from
    // m_icd. A service made here is also initialised here; a lent one is used as it stands.
    if (!m_icd) {
        m_ownIcd.reset(new APP_Icd);
        m_icd = m_ownIcd.get();
        m_icd->ICD_init();
    }
    m_spi.reset(new BoardSpi(m_icd->icd_spi));
    connect(m_icd, &APP_Icd::ICD_recordFileChanged, this, &Session::recordFileChanged);
    connect(&m_gate, &RampGate::notice, this, &Session::gateNotice);
    connect(&m_gate, &RampGate::started, this, &Session::rampStarted);
    connect(&m_gate, &RampGate::progress, this, &Session::rampProgress);
    connect(&m_gate.held(), &HeldCodes::saveFailed, this, &Session::faultOccurred);
    // Whoever found it gone (the window's watch, a failed write), the session reports it.
    connect(uart(), &DRV_Uart::Uart_deviceLost, this, [this] {
        // Copied before the signal goes out, since a slot of deviceLost may use the driver and
        // change its last error.
        const Fault lost = uart()->Uart_lastError();
        emit deviceLost(lost);
        fail(lost.kind, lost.text);
    });
}

Session::~Session()
{
    // Done for a lent service too, where the device stays open and close() is not called.
    m_gate.held().flush();
    // A service lent by a front end is that front end's to close (the window leaves the device
    // as it is when it goes, as the driver does).
    if (m_ownIcd && isOpen())
        close();
    if (m_ownIcd && m_spi->isOpen())
        m_spi->close();
}

DRV_Uart *Session::uart() const
{
    return m_icd->icd_uart;
}

// Stores the fault before the signal, so a slot that asks lastFault() gets this one. It returns
// false so that a caller can report and leave in one statement.
bool Session::fail(Fault::Kind kind, const QString &text)
{
    m_lastFault.kind = kind;
    m_lastFault.text = text;
    emit faultOccurred(m_lastFault);
    return false;
}

// Clears the last fault without a signal. Code that must keep an earlier fault may not call this
// afterwards.
bool Session::succeed()
{
    m_lastFault = Fault();
    return true;
}

// ---- Opening and closing.

QStringList Session::listDevices()
{
    DRV_Uart *u = uart();
    const unsigned long count = u->Uart_enumDevice();
    QStringList names;
    // Bounded by kMaxListed as well as devCount, so the index stays within the listing limit even
    // if the driver counts more devices.
    for (uint32_t k = 0; k < u->devCount && k < uint32_t(DRV_Uart::kMaxListed); ++k)
        names << QString::fromUtf8(u->devName[k]);
    if (count == 0) {
        fail(Fault::Kind::NoDevice, QStringLiteral("not find uart device!"));
        return names;
    }
    succeed();
    return names;
}

// Ports follow the bridges in the list: with devBridgeCount 2 and devCount 5, positions 2 to 4 are
// ports. Negative positions are ruled out before the casts to unsigned.
bool Session::listedIsPort(int position) const
{
    return position >= 0 && uint32_t(position) >= uart()->devBridgeCount
        && uint32_t(position) < uart()->devCount;
}

bool Session::openListed(int position)
{
    DRV_Uart *u = uart();
    // Locked before the device is touched; a position outside the list has no path, and the
    // driver refuses it below with its own words.
    const QString listed
        = position >= 0 ? u->Uart_listedPath(static_cast<unsigned long>(position)) : QString();
    if (!listed.isEmpty() && !lockBoard(boardIdentity(listed)))
        return false;
    // -1 (an empty list) is refused by the driver as out of range, with its log line.
    if (u->Uart_openDevice(static_cast<unsigned long>(position)) != 1) {
        // The lock goes with the failed attempt, so it does not keep other programs from the
        // board.
        m_lock.release();
        const Fault &why = u->Uart_lastError();
        // A system port's failure is passed on in the driver's words alone; a bridge's gets the
        // prefix below.
        if (u->Uart_isSystemPort() && why.kind == Fault::Kind::OpenFailed)
            return fail(Fault::Kind::OpenFailed, why.text);
        return fail(
            why.kind == Fault::Kind::NoDevice ? Fault::Kind::NoDevice : Fault::Kind::OpenFailed,
            withLine(QStringLiteral("cannot open the UART"), why.text));
    }
    // The path the open device reports is the one that counts.
    if (!lockBoard(boardIdentity(u->Uart_openPath()))) {
        // Kept across the driver's close, so lastFault() still tells why the lock failed and not
        // what the cleanup did.
        const Fault why = m_lastFault;
        u->Uart_closeDevice();
        m_lastFault = why;
        return false;
    }
    emit opened(identity());
    return succeed();
}

bool Session::openPort(const QString &location)
{
    DRV_Uart *u = uart();
    // Before the port is touched: opening it sets its line for every program that holds it.
    if (!lockBoard(boardIdentity(location)))
        return false;
    if (u->Uart_openPort(location) != 1) {
        m_lock.release();
        return fail(Fault::Kind::OpenFailed,
            QStringLiteral("cannot open %1: %2").arg(location, u->Uart_openError()));
    }
    emit opened(identity());
    return succeed();
}

// Asking again for the identity already held succeeds at once, which lets openListed() check the
// reported path after the listed one. The state directory is made first because the lock's path
// comes from the state object.
bool Session::lockBoard(const QString &identity)
{
    if (m_lock.held() && m_lock.identity() == identity)
        return true;
    QString why;
    if (!m_gate.held().state().makeDirectory(&why)) {
        m_lock.release();
        return fail(Fault::Kind::OpenFailed,
            QStringLiteral("KR508: %1 cannot be locked: %2").arg(identity, why));
    }
    // InUse is kept apart from other lock failures so that a caller can tell a busy board from a
    // lock that could not be made.
    if (!m_lock.take(m_gate.held().state().lockPathFor(identity), identity))
        return fail(m_lock.inUse() ? Fault::Kind::InUse : Fault::Kind::OpenFailed, m_lock.why());
    return true;
}

// A port location wins over the bridge position. A position means something only within a list, so
// the list is rebuilt first; with 3 names, 0 to 2 are accepted.
bool Session::openDevice(const Endpoint &where)
{
    if (!where.port.isEmpty())
        return openPort(where.port);
    const QStringList names = listDevices();
    if (names.isEmpty())
        return false;
    if (where.bridge < 0 || where.bridge >= names.size()) {
        return fail(Fault::Kind::NoDevice,
            QStringLiteral("no UART bridge at position %1; %2 listed")
                .arg(where.bridge)
                .arg(names.size()));
    }
    return openListed(where.bridge);
}

bool Session::startRecording()
{
    if (!m_icd->ICD_newRecordFile()) {
        return fail(Fault::Kind::RecordFailed,
            QStringLiteral("new Data Recording File failed! (in %1)").arg(QDir::currentPath()));
    }
    m_recordsLost = m_icd->ICD_recordsLost();
    // The board key is empty while closed, so a recording started before opening is not described
    // with a board.
    if (isOpen())
        m_icd->ICD_describeSession({ { QStringLiteral("board"), boardKey() } });
    return succeed();
}

bool Session::setLine(const LineParams &line)
{
    DRV_Uart *u = uart();
    // Stop bits come before parity and data bits here. These arguments share one type, so a
    // swapped pair would still compile.
    if (u->Uart_setPara(line.baudRate, line.stopBits, line.parity, line.dataBits, line.byteTimeout)
        == 0) {
        const Fault &why = u->Uart_lastError();
        return fail(
            why.kind == Fault::Kind::NotOpen ? Fault::Kind::NotOpen : Fault::Kind::LineFailed,
            withLine(QStringLiteral("set uart para failed!"), why.text));
    }
    // Into the journal's session start (written with its first event).
    m_icd->ICD_describeSession({ { QStringLiteral("line"),
        QJsonObject { { QStringLiteral("baud_rate"), qint64(line.baudRate) },
            { QStringLiteral("data_bits"), line.dataBits },
            { QStringLiteral("parity"), line.parity },
            { QStringLiteral("stop_bits"), line.stopBits },
            { QStringLiteral("byte_timeout"), line.byteTimeout } } } });
    return succeed();
}

bool Session::open(const Endpoint &where, const LineParams &line)
{
    if (!openDevice(where))
        return false;
    if (!startRecording()) {
        if (m_recordRequired) {
            const Fault why = m_lastFault;
            uart()->Uart_closeDevice();
            emit closed();
            m_lastFault = why;
            return false;
        }
        // Reported through faultOccurred; the device stays open and frames go out.
    }
    if (!setLine(line)) {
        // close() clears m_lastFault, so the fault from setLine() is saved here and put back.
        const Fault why = m_lastFault;
        close();
        m_lastFault = why;
        return false;
    }
    return succeed();
}

bool Session::close()
{
    // What the board holds is on disk before the session lets it go; once let go, another
    // program may drive it, so the next opening reads its record again.
    m_gate.held().release();
    // Asked before the driver closes, because isOpen() reads the driver's state. A second close()
    // therefore emits no closed().
    const bool wasOpen = isOpen();
    // Always 1; with nothing open the driver does nothing.
    const bool done = uart()->Uart_closeDevice() == 1;
    // Released after the driver's close, so another program cannot take the board while this one
    // still has its UART open.
    m_lock.release();
    m_icd->ICD_closeRecordFile();
    m_lastFault = Fault();
    if (wasOpen)
        emit closed();
    return done;
}

bool Session::isOpen() const
{
    return uart()->devOpened != 0;
}

QString Session::recordFile() const
{
    return m_icd->ICD_recordPath();
}

QString Session::identity() const
{
    return isOpen() ? uart()->Uart_openName() : QString();
}

// ---- The table.

bool Session::setCodes(const Codes &codes)
{
    // Refused whole: a table half stored would go out with the next frame.
    for (int i = 0; i < icd::kChannels; ++i) {
        const int code = codes[size_t(i)];
        if (code < 0 || code > icd::kMaxCode) {
            return fail(Fault::Kind::Refused,
                QStringLiteral("code %1 of channel %2 is outside 0-%3")
                    .arg(code)
                    .arg(i + 1)
                    .arg(icd::kMaxCode));
        }
    }
    // Row is i / kColumns and column is i % kColumns, so index kColumns is the first cell of the
    // second row. codes() reads back with the same split; the two must change together.
    for (int i = 0; i < icd::kChannels; ++i)
        m_icd->ICD_setDacValue(i / icd::kColumns, i % icd::kColumns, codes[size_t(i)]);
    return succeed();
}

// Hands the cell to the service and returns its answer; m_lastFault and faultOccurred are not
// involved.
bool Session::setCode(int row, int column, int code)
{
    return m_icd->ICD_setDacValue(row, column, code);
}

Codes Session::codes() const
{
    Codes out {};
    for (int i = 0; i < icd::kChannels; ++i)
        out[size_t(i)] = m_icd->icd_dacValues[i / icd::kColumns][i % icd::kColumns];
    return out;
}

// ---- Frames.

bool Session::afterFrame(int *counterOut, const QString &whatIsSent)
{
    // Everything here is read from the service's last frame and last transmit, so this must run
    // right after the send, before another frame replaces them. The casts keep bytes above 127
    // positive: 0xC8 gives 200, not -56.
    const QByteArray &frame = m_icd->ICD_lastFrame();
    const int counter = static_cast<uint8_t>(frame.at(icd::kCounterOffset));
    const int type = static_cast<uint8_t>(frame.at(icd::kTypeOffset));
    if (counterOut)
        *counterOut = counter;
    const APP_Icd::Transmit &t = m_icd->ICD_lastTransmit();
    Fault lost;
    if (!t.sent) {
        lost = { Fault::Kind::NotOpen,
            QStringLiteral("%1 %2 not sent: the UART is closed").arg(whatIsSent).arg(counter) };
    } else if (!t.written) {
        lost = { Fault::Kind::WriteFailed,
            withLine(QStringLiteral("the frame was not written"), uart()->Uart_lastError().text) };
    } else {
        // Only a written frame changes what the board holds. This comes before frameWritten, so a
        // slot that asks heldCodes() gets the new codes.
        m_gate.held().setWritten(type, codes());
        emit frameWritten(counter, type, frame);
        if (type >= kCommandZero && type <= kCommandDifferent) {
            const Fault unsaved = m_gate.held().save(boardKey());
            // One fault is reported per frame: a state that could not be saved counts here only if
            // the frame was recorded, otherwise RecordLost below is reported.
            if (unsaved && t.recorded)
                lost = unsaved;
        }
        if (!t.recorded) {
            lost = { Fault::Kind::RecordLost,
                QStringLiteral(
                    "frame %1 was sent but could not be written to the recording file %2")
                    .arg(counter)
                    .arg(recordFile()) };
        }
    }
    m_recordsLost = m_icd->ICD_recordsLost();
    // A frame that was written but not recorded gives both frameWritten and frameLost, and returns
    // false. False therefore does not mean that the board's outputs stayed as they were.
    if (lost) {
        emit frameLost(counter, type, lost);
        return fail(lost.kind, lost.text);
    }
    return succeed();
}

bool Session::sendVoltage(uint8_t command, uint8_t group, uint8_t subGroup, int *counter)
{
    QString refused;
    if (!m_gate.passes(boardKey(), codes(), command, isOpen(), &refused))
        return fail(Fault::Kind::Refused, refused);
    // The frame is noted as pending before any byte goes out, and endFrame() then tells whether it
    // was written. The two have to stay around the send, in this order.
    if (const Fault unrecorded = m_gate.held().beginFrame(boardKey(), command, codes()))
        return fail(unrecorded.kind, unrecorded.text);
    const bool assembled = m_icd->ICD_sendVolCmd(command, group, subGroup);
    // Runs before the assembled test, so a frame that was begun is also ended when the service
    // refuses the command. Its fault is only signalled; the return value comes from the steps
    // below.
    if (const Fault lost
        = m_gate.held().endFrame(boardKey(), command, m_icd->ICD_lastTransmit().written))
        emit faultOccurred(lost);
    if (!assembled) {
        return fail(Fault::Kind::Refused,
            QStringLiteral("the service refused command %1 with selectors %2, %3")
                .arg(command)
                .arg(group)
                .arg(subGroup));
    }
    return afterFrame(counter, QStringLiteral("frame"));
}

// Packs the configuration into the four bytes the service takes, in order. The gate is not asked,
// since it judges voltage frames.
bool Session::configureRegisters(const icd::RegConfig &config, int *counter)
{
    const std::array<uint8_t, 4> p = icd::packRegConfig(config);
    if (!m_icd->ICD_sendRegConfig(p[0], p[1], p[2], p[3]))
        return fail(Fault::Kind::Refused, QStringLiteral("set reg para failed!"));
    return afterFrame(counter, QStringLiteral("frame"));
}

RegisterReading Session::readRegisters(int dac)
{
    RegisterReading r;
    r.dac = dac;
    // The range is tested before the cast, which would turn 256 into 0 and address another DAC.
    // For a number out of range no request is sent, but the wait and the read still follow.
    if (dac < 0 || dac > icd::kMaxDacNumber || !m_icd->ICD_sendRegRead(uint8_t(dac))) {
        r.request = { Fault::Kind::Refused, QStringLiteral("write read reg para failed!") };
        fail(r.request.kind, r.request.text);
    } else if (!afterFrame(nullptr, QStringLiteral("register read request"))) {
        // afterFrame() has already reported this through fail(), so it is only copied here.
        r.request = m_lastFault;
    }
    // From here on r.fault is set only while it is empty, so it keeps the first failure. If
    // request and read both fail, it names the request and r.read holds the ReadFailed.
    r.fault = r.request;

    // The board needs this long to queue its reply; it is read once, whatever has arrived.
    platform::sleepMs(icd::kRegReplyWaitMs);
    // Through the service, which records the reply as received.
    const int read = m_icd->ICD_readRegisterReply(r.reply);
    r.time = platform::now();
    if (read == 0) {
        r.read = { Fault::Kind::ReadFailed,
            withLine(QStringLiteral("read reg para failed!"), uart()->Uart_lastError().text) };
        if (!r.fault)
            r.fault = r.read;
    }
    // Fewer than seven bytes give all zeros, with the service's warning.
    r.fields = m_icd->ICD_parseRegisterData(r.reply);
    // Covers a read that succeeded but brought too little, say 5 bytes of 7; the bytes go into the
    // text as hex. A failed read already has its own fault.
    if (read != 0 && r.reply.size() < icd::kRegReplySize && !r.fault) {
        r.fault = { Fault::Kind::ShortReply,
            QStringLiteral("the register reply has %1 bytes, expected %2: %3")
                .arg(r.reply.size())
                .arg(icd::kRegReplySize)
                .arg(QString::fromLatin1(r.reply.toHex(' '))) };
    }
    emit replyReceived(r);
    // A failed request was reported when it happened and is still in m_lastFault, so neither
    // branch runs for it. A read failure or a short reply is reported here, after replyReceived.
    if (!r.request && r.fault)
        fail(r.fault.kind, r.fault.text);
    else if (!r.fault)
        succeed();
    return r;
}

} // namespace kr508
