/*
 * Turns the SPI driver's return values into faults that a front end can show. Listing, opening,
 * closing and setting up each end in fail() or succeed(), so the stored fault belongs to the
 * latest of them. The presence and reconnect calls go straight to the driver and leave that fault
 * alone. The path and name remembered at opening let devices() recognise the open bridge after the
 * list has been rebuilt.
 */
#include "boardspi.h"

#include "drv_spi.h"

#include <QByteArray>

namespace kr508 {

namespace {

// Adds the driver's own words in brackets, or nothing when it gave none, so no empty pair of
// brackets appears.
QString withLine(const QString &text, const QString &line)
{
    return line.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, line);
}

} // namespace

BoardSpi::BoardSpi(DRV_Spi *driver, QObject *parent)
    : QObject(parent)
    , m_driver(driver)
{
}

// The fault is stored before the signal, so a slot that reads lastFault() sees the same one. The
// constant false lets callers return the call directly.
bool BoardSpi::fail(Fault::Kind kind, const QString &text)
{
    m_lastFault.kind = kind;
    m_lastFault.text = text;
    emit faultOccurred(m_lastFault);
    return false;
}

bool BoardSpi::succeed()
{
    m_lastFault = Fault();
    return true;
}

bool BoardSpi::list()
{
    if (m_driver->spi_enumDevice() == 0)
        return fail(Fault::Kind::NoDevice, QStringLiteral("not find spi device!"));
    return succeed();
}

bool BoardSpi::open(int position)
{
    // Path and name are read from the list before the driver is called but stored only once it
    // succeeds, so a failed open keeps the earlier pair.
    const QString path = listedPath(position);
    const QString name = position >= 0 && position < int(m_driver->devCount)
        ? QString::fromUtf8(m_driver->devNames[position])
        : QString();
    if (!m_driver->spi_openDevice(static_cast<unsigned long>(position))) {
        const Fault &why = m_driver->spi_lastError();
        // A missing device keeps its own kind, so a caller can tell it from a bridge that is there
        // but would not open; other causes become OpenFailed.
        return fail(
            why.kind == Fault::Kind::NoDevice ? Fault::Kind::NoDevice : Fault::Kind::OpenFailed,
            withLine(QStringLiteral("cannot open the SPI bridge"), why.text));
    }
    m_openPath = path;
    m_openName = name;
    return succeed();
}

// The remembered path and name are not cleared here; devices() asks isOpen() before it uses them.
bool BoardSpi::close()
{
    if (!m_driver->spi_closeDevice())
        return fail(Fault::Kind::NotOpen,
            withLine(QStringLiteral("no SPI bridge is open"), m_driver->spi_lastError().text));
    return succeed();
}

bool BoardSpi::setUp(const SpiParams &params)
{
    if (!m_driver->spi_init(params.mode, params.clock, params.bitOrder)) {
        const Fault &why = m_driver->spi_lastError();
        // NotOpen is passed on as it is, and any other driver fault counts as LineFailed.
        return fail(
            why.kind == Fault::Kind::NotOpen ? Fault::Kind::NotOpen : Fault::Kind::LineFailed,
            withLine(QStringLiteral("init spi failed!"), why.text));
    }
    return succeed();
}

bool BoardSpi::isOpen() const
{
    return m_driver->devOpened != 0;
}

QString BoardSpi::listedPath(int position) const
{
    // An empty string stands for a position outside the list, -1 included, so open() can ask
    // before the driver has judged the position.
    if (position < 0 || position >= int(m_driver->devCount) || position >= DRV_Spi::kMaxDevices)
        return QString();
    const auto &field = m_driver->devInfo[position].devicePath;
    const auto *text = reinterpret_cast<const char *>(field);
    // The length is capped at the field's size, so a path that fills it without a terminating zero
    // is not read past its end.
    return QString::fromUtf8(text, int(qstrnlen(text, sizeof field)));
}

Devices BoardSpi::devices() const
{
    Devices devices;
    bool openListed = false;
    for (int k = 0; k < int(m_driver->devCount) && k < DRV_Spi::kMaxDevices; ++k) {
        DeviceInfo device;
        device.kind = DeviceInfo::Kind::SpiBridge;
        device.position = k;
        device.index = int(m_driver->devChIndex[k]);
        device.name = QString::fromUtf8(m_driver->devNames[k]);
        // At most one entry is marked open, even if two share a path: the first match wins.
        device.path = listedPath(k);
        // By path: a bridge reopened after a loss may sit at another CH347 index.
        device.open = isOpen() && !openListed && device.path == m_openPath;
        openListed = openListed || device.open;
        devices << device;
    }
    // The open bridge has dropped out of the list, so it is added from the remembered values. Its
    // position stays -1, which listedOn() uses to leave it out.
    if (isOpen() && !openListed) {
        DeviceInfo device;
        device.kind = DeviceInfo::Kind::SpiBridge;
        device.index = int(m_driver->devIndex);
        device.name = m_openName;
        device.path = m_openPath;
        device.open = true;
        devices << device;
    }
    return devices;
}

bool BoardSpi::isPresent()
{
    return m_driver->spi_isPresent();
}

void BoardSpi::markLost()
{
    m_driver->spi_markLost();
}

bool BoardSpi::isLost() const
{
    return m_driver->spi_isLost();
}

bool BoardSpi::reopen()
{
    return m_driver->spi_reopen();
}

void BoardSpi::forgetLost()
{
    m_driver->spi_forgetLost();
}

} // namespace kr508
