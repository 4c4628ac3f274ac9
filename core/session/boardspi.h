// The SPI side of the session's bridges: listing, opening, closing, setting up and reconnecting
// through the SPI driver, each outcome a value (lastFault()). Moves no data. The session owns
// one and hands it out (Session::spi()); its faults are its own, not the session's (the UART's).
// GUI thread only.
#ifndef KR508_SESSION_BOARDSPI_H
#define KR508_SESSION_BOARDSPI_H

#include "devices.h"
#include "fault.h"

#include <QObject>
#include <QString>
#include <cstdint>

class DRV_Spi;

namespace kr508 {

// The SPI set-up as the SPI panel gives it: list positions of its mode, clock and bit-order boxes.
struct SpiParams
{
    uint8_t mode = 0;
    uint8_t clock = 0;
    uint8_t bitOrder = 0;
};

class BoardSpi : public QObject
{
    Q_OBJECT

public:
    explicit BoardSpi(DRV_Spi *driver, QObject *parent = nullptr);

    // Rebuilds the list (devices() shows it); NoDevice when it is empty.
    bool list();
    // A position of the last list; -1 (an empty list) is refused by the driver as out of range.
    bool open(int position);
    // NotOpen when nothing was open; either way nothing is open afterwards.
    bool close();
    bool setUp(const SpiParams &params);
    bool isOpen() const;

    // The last list, the open device's flag set, and the open device after it when the list no
    // longer holds it.
    Devices devices() const;

    // Reconnecting (the window's device watch): see DRV_Spi.
    bool isPresent();
    void markLost();
    bool isLost() const;
    bool reopen();
    void forgetLost();

    // The last outcome of list, open, close or set-up: kind None after a success.
    const Fault &lastFault() const { return m_lastFault; }

signals:
    // Every fault of the calls above, as lastFault() then holds it.
    void faultOccurred(const kr508::Fault &fault);

private:
    bool fail(Fault::Kind kind, const QString &text);
    bool succeed();
    QString listedPath(int position) const;

    DRV_Spi *m_driver;
    Fault m_lastFault;
    // The open bridge as it was listed; kept while lost, as the driver reopens that path.
    QString m_openPath;
    QString m_openName;
};

} // namespace kr508

#endif
