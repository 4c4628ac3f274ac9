#include "reconnect.h"

#include "app_icd.h"
#include "drv_uart.h"
#include "session.h"
#include "settingsfile.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTimer>

namespace {

constexpr int kWatchIntervalMs = 1000;
const char *const kSystemPortsKey = "serial/systemPorts";
const char *const kReconnectKey = "serial/reconnect";

} // namespace

Reconnect::Reconnect(kr508::Session *session, ShowPattern uart, ShowPattern spi, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_uartPattern(std::move(uart))
    , m_spiPattern(std::move(spi))
    , m_watch(new QTimer(this))
{
    m_watch->setObjectName(QStringLiteral("mw_deviceWatch"));
    m_watch->setInterval(kWatchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, &Reconnect::checkDevices);
}

DRV_Uart *Reconnect::uart() const
{
    return m_session->service()->icd_uart;
}

void Reconnect::addMenuEntries(QMenu *menu)
{
    m_systemPortsAction = new QAction(tr("系统串口(&S)"), this);
    m_systemPortsAction->setObjectName(QStringLiteral("action_systemPorts"));
    m_systemPortsAction->setCheckable(true);
    m_systemPortsAction->setChecked(false);
    menu->addAction(m_systemPortsAction);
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
    if (m_settings && settingsDecodable(*m_settings))
        m_settings->setValue(QLatin1String(key), on);
}

void Reconnect::restoreSwitches(bool systemPortsFlag)
{
    // A file that cannot be decoded is the settings reader's to report; here it means defaults.
    const bool readable = m_settings && settingsDecodable(*m_settings);
    setSystemPorts(systemPortsFlag
        || (readable && m_settings->value(QLatin1String(kSystemPortsKey)).toBool()));
    setReconnect(!readable || m_settings->value(QLatin1String(kReconnectKey), true).toBool());
    setDeviceWatch(true);
}

void Reconnect::setSystemPorts(bool on)
{
    if (m_systemPortsAction)
        m_systemPortsAction->setChecked(on);
    uart()->Uart_setSystemPorts(on);
}

void Reconnect::addSerialPorts(const QStringList &locations)
{
    uart()->Uart_setExtraPorts(locations);
}

void Reconnect::setReconnect(bool on)
{
    m_reconnect = on;
    if (m_reconnectAction)
        m_reconnectAction->setChecked(on);
    if (!on) {
        // What went away stays closed, even if it comes back later.
        uart()->Uart_forgetLost();
        m_session->spi().forgetLost();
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
        connect(uart(), &DRV_Uart::Uart_ioFailed, this, &Reconnect::checkDevices,
            Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
        m_watch->start();
    } else {
        disconnect(uart(), &DRV_Uart::Uart_ioFailed, this, &Reconnect::checkDevices);
        m_watch->stop();
    }
}

void Reconnect::checkDevices()
{
    DRV_Uart *uart = this->uart();
    kr508::BoardSpi &spi = m_session->spi();
    const kr508::Devices devices = m_session->devices();
    bool changedSide = false;
    if (kr508::openOn(devices, kr508::DeviceSide::Uart) && !uart->Uart_isPresent()) {
        uart->Uart_markLost();
        if (!m_reconnect)
            uart->Uart_forgetLost();
        m_uartPattern(false);
        changedSide = true;
        if (noticed)
            noticed(QStringLiteral("UART"), false);
    }
    if (kr508::openOn(devices, kr508::DeviceSide::Spi) && !spi.isPresent()) {
        spi.markLost();
        if (!m_reconnect)
            spi.forgetLost();
        m_spiPattern(false);
        changedSide = true;
        if (noticed)
            noticed(QStringLiteral("SPI"), false);
    }
    if (m_reconnect) {
        // The UART first: the SPI side of the same bridge then opens beside it.
        if (uart->Uart_isLost() && uart->Uart_reopen()) {
            m_uartPattern(true);
            changedSide = true;
            if (noticed)
                noticed(QStringLiteral("UART"), true);
        }
        if (spi.isLost() && spi.reopen()) {
            m_spiPattern(true);
            changedSide = true;
            if (noticed)
                noticed(QStringLiteral("SPI"), true);
        }
    }
    if (changedSide && changed)
        changed();
}
