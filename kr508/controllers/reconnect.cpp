/*
 * Runs the device watch and the two menu switches, system ports and automatic reconnecting. A
 * timer tick or a failed read or write leads to checkDevices, which lets DeviceWatch look at both
 * sides and passes each change on to the panel patterns and the optional callbacks. The setters
 * change the state and the menu ticks without storing anything; only the operator's click also
 * writes the settings.
 */
#include "reconnect.h"

#include "devicewatch.h"
#include "session.h"
#include "settingsfile.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTimer>

namespace {

constexpr int kWatchIntervalMs = 1000;
// Each key is used for both writing in remember() and reading in restoreSwitches(), so the two
// must stay the same.
const char *const kSystemPortsKey = "serial/systemPorts";
const char *const kReconnectKey = "serial/reconnect";

} // namespace

// The timer is only prepared here; setDeviceWatch(true) starts it. Both patterns must be callable,
// as checkDevices calls them without a test.
Reconnect::Reconnect(kr508::Session *session, ShowPattern uart, ShowPattern spi, QObject *parent)
    : QObject(parent)
    , m_uartPattern(std::move(uart))
    , m_spiPattern(std::move(spi))
    , m_devices(new kr508::DeviceWatch(*session, this))
    , m_watch(new QTimer(this))
{
    m_watch->setObjectName(QStringLiteral("mw_deviceWatch"));
    m_watch->setInterval(kWatchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, &Reconnect::checkDevices);
}

// Call this before restoreSwitches: the system ports entry starts unticked whatever was set
// earlier, and the setters tick only entries that exist. The actions belong to this object, not to
// the menu.
void Reconnect::addMenuEntries(QMenu *menu)
{
    m_systemPortsAction = new QAction(tr("系统串口(&S)"), this);
    m_systemPortsAction->setObjectName(QStringLiteral("action_systemPorts"));
    m_systemPortsAction->setCheckable(true);
    m_systemPortsAction->setChecked(false);
    menu->addAction(m_systemPortsAction);
    // triggered comes from the operator's click and not from setChecked, so a switch set by code
    // is neither stored nor handled twice.
    connect(m_systemPortsAction, &QAction::triggered, this, [this](bool on) {
        setSystemPorts(on);
        remember(kSystemPortsKey, on);
    });

    m_reconnectAction = new QAction(tr("断线自动重连(&R)"), this);
    m_reconnectAction->setObjectName(QStringLiteral("action_reconnect"));
    m_reconnectAction->setCheckable(true);
    m_reconnectAction->setChecked(m_reconnect);
    menu->addAction(m_reconnectAction);
    connect(m_reconnectAction, &QAction::triggered, this, [this](bool on) {
        setReconnect(on);
        remember(kReconnectKey, on);
    });
}

// Into a file that can be decoded only: writing another reads it first, and that read throws.
void Reconnect::remember(const char *key, bool on)
{
    // Without settings, or with an undecodable file, the switch still holds for this run but isn't
    // stored.
    if (m_settings && settingsDecodable(*m_settings))
        m_settings->setValue(QLatin1String(key), on);
}

void Reconnect::restoreSwitches(bool systemPortsFlag)
{
    // A file that cannot be decoded is the settings reader's to report; here it means defaults.
    const bool readable = m_settings && settingsDecodable(*m_settings);
    // The flag wins over a stored false and isn't written back, so it counts for this run only.
    // Without the flag, a missing key or an unreadable file leaves the ports off.
    setSystemPorts(systemPortsFlag
        || (readable && m_settings->value(QLatin1String(kSystemPortsKey)).toBool()));
    // Reconnecting is on by default: a missing key or an unreadable file gives true, and only a
    // stored false turns it off.
    setReconnect(!readable || m_settings->value(QLatin1String(kReconnectKey), true).toBool());
    setDeviceWatch(true);
}

void Reconnect::setSystemPorts(bool on)
{
    if (m_systemPortsAction)
        m_systemPortsAction->setChecked(on);
    m_devices->setSystemPorts(on);
}

void Reconnect::addSerialPorts(const QStringList &locations)
{
    m_devices->setExtraPorts(locations);
}

void Reconnect::setReconnect(bool on)
{
    m_reconnect = on;
    if (m_reconnectAction)
        m_reconnectAction->setChecked(on);
    if (!on) {
        // What went away stays closed, even if it comes back later.
        m_devices->forgetLost();
    }
}

bool Reconnect::reconnecting() const
{
    return m_reconnect;
}

void Reconnect::setDeviceWatch(bool on)
{
    // Queued: the failed call's handler finishes (and shows its box) first.
    if (on) {
        // The unique flag keeps a repeated call with on from adding a second connection, which
        // would run the check twice per failure.
        connect(m_devices, &kr508::DeviceWatch::ioFailed, this, &Reconnect::checkDevices,
            Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
        m_watch->start();
    } else {
        disconnect(m_devices, &kr508::DeviceWatch::ioFailed, this, &Reconnect::checkDevices);
        m_watch->stop();
    }
}

void Reconnect::checkDevices()
{
    // One round for both sides. If both change, each gets its pattern and its notice, and changed
    // then runs once, after both patterns are up to date.
    const QList<kr508::DeviceWatch::Change> changes = m_devices->check(m_reconnect);
    for (const kr508::DeviceWatch::Change &change : changes) {
        const bool uart = change.side == kr508::DeviceSide::Uart;
        (uart ? m_uartPattern : m_spiPattern)(change.back);
        if (noticed)
            noticed(uart ? QStringLiteral("UART") : QStringLiteral("SPI"), change.back);
    }
    if (!changes.isEmpty() && changed)
        changed();
}
