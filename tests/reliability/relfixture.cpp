#include "relfixture.h"

#include "app_icd.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "drv_uart.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

RelFixture::RelFixture(Pane pane)
    : WindowFixture(pane)
{
}

RelFixture::~RelFixture()
{
    // Closed here because a virtual call from the base destructor would no longer reach this
    // class's slept().
    closeWindow();
}

// The close settle time and the reply wait pass at once, for the window and the stand-in.
void RelFixture::slept(unsigned ms)
{
    ch347sim_advance_ms(int(ms));
    if (m_duringWait)
        m_duringWait(ms);
}

APP_Icd &RelFixture::icd() const
{
    auto *service = window().findChild<APP_Icd *>();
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

bool RelFixture::openUart()
{
    return WindowFixture::openUart() && serialPattern() == kUartOpen;
}

bool RelFixture::openSpi()
{
    click("pushButton_spiRefreshDev");
    click("pushButton_spiOpenDev");
    return WindowFixture::spiPattern() == kSpiOpen;
}

QString RelFixture::spiPattern() const
{
    return WindowFixture::spiPattern().left(3);
}

QString RelFixture::pane()
{
    QCoreApplication::processEvents();
    return child<QPlainTextEdit>("plainTextEdit_logOutput")->toPlainText();
}
