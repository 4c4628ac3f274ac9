// The window fixture as the fault, unplug and stress tests use it: messages also reach the
// window's log pane unless a long run skips it, and every wait moves the stand-in's clock too.
#ifndef TESTS_RELIABILITY_RELFIXTURE_H
#define TESTS_RELIABILITY_RELFIXTURE_H

#include "windowfixture.h"

#include <functional>

class APP_Icd;
class DRV_Spi;
class DRV_Uart;

class RelFixture : public WindowFixture
{
public:
    // Skipped for long runs, where the pane would only cost time.
    explicit RelFixture(Pane pane = Pane::Fed);
    ~RelFixture() override;

    APP_Icd &icd() const;
    DRV_Uart &uart() const;
    DRV_Spi &spi() const;

    // Refresh and open the first serial (SPI) device; true when the panel shows it open.
    bool openUart();
    bool openSpi();

    // The SPI area's list, open and close buttons: WindowFixture::spiPattern without init.
    QString spiPattern() const;

    // The window's log pane, once the queued lines have arrived.
    QString pane();

    // Runs inside every wait of the window (the close settle time, the reply wait), after the
    // time has passed: how a test unplugs a bridge in the middle of an action.
    void setDuringWait(std::function<void(unsigned ms)> hook) { m_duringWait = std::move(hook); }

protected:
    void slept(unsigned ms) override;

private:
    std::function<void(unsigned)> m_duringWait;
};

#endif
