// The register area: writes one DAC's register configuration and reads REG7..REG1 back.
#include "drv_uart.h"
#include "mainwindow.h"
#include "platform_sleep.h"
#include "ui_mainwindow.h"

#include <QDebug>

namespace {

QString binaryDigits(unsigned value, int width)
{
    return QStringLiteral("%1").arg(value, width, 2, QLatin1Char('0'));
}

} // namespace

void MainWindow::on_pushButton_icdRegConfig_clicked()
{
    const int channel = ui->comboBox_icdDacCh->currentIndex() + 1;
    auto dacByte = static_cast<uint8_t>(ui->comboBox_icdDacId->currentIndex() + 1);
    // Channel 256 does not fit the channel byte: its ninth bit rides in bit 7 of the DAC byte.
    if (channel == 256)
        dacByte = static_cast<uint8_t>(dacByte + 0x80);
    const auto channelByte = static_cast<uint8_t>(channel & 0xFF);

    uint8_t flags = 0;
    if (ui->checkBox_icdEN_TADC->isChecked())
        flags |= 0x01;
    if (ui->checkBox_icdFBK_EN->isChecked())
        flags |= 0x02;
    if (ui->checkBox_icdTEMPTEST->isChecked())
        flags |= 0x04;
    if (ui->checkBox_icdTEST_EN->isChecked())
        flags |= 0x08;
    if (ui->checkBox_icdTRIG_TADC->isChecked())
        flags |= 0x10;

    const auto current
        = static_cast<uint8_t>(((ui->comboBox_icdRefCurr->currentIndex() & 0x0F) << 4)
            | (ui->comboBox_icdADCClkPrs->currentIndex() & 0x03));

    if (!mw_icd->ICD_sendRegConfig(dacByte, channelByte, flags, current))
        mw_showError(tr("set reg para failed!"));
}

// Every step runs whatever the ones before reported, so the label and the log always show what
// this read produced.
void MainWindow::on_pushButton_icdRegRead_clicked()
{
    mw_regReadData.clear();

    const auto dacNumber = static_cast<uint8_t>(ui->comboBox_icdDacId->currentIndex() + 1);
    if (!mw_icd->ICD_sendRegRead(dacNumber))
        mw_showError(tr("write read reg para failed!"));

    // The board needs this long to queue its reply; it is read once, whatever has arrived.
    platform::sleepMs(kRegReplyWaitMs);

    // Through the service, which also records the reply as received.
    if (mw_icd->ICD_readRegisterReply(mw_regReadData) == 0)
        mw_showError(tr("read reg para failed!"));

    ui->label_icdRegRead->setText(QString::fromLatin1(mw_regReadData.toHex(' ')));

    mw_regValues = mw_icd->ICD_parseRegisterData(mw_regReadData);
    const ParsedData &v = mw_regValues;
    qDebug() << "CH_TEST:" << v.CH_TEST << ",EN_TADC:" << unsigned(v.EN_TADC)
             << ",FBK_EN:" << unsigned(v.FBK_EN) << ",TEMPTEST_EN:" << unsigned(v.TEMPTEST_EN)
             << ",TEST_TADC:" << unsigned(v.TEST_TADC) << ",TRIG_TADC:" << unsigned(v.TRIG_TADC)
             << ",N_CLKDIV18:" << binaryDigits(v.N_CLKDIV18, 2)
             << ",ICON18:" << binaryDigits(v.ICON18, 4) << ",VCON:" << binaryDigits(v.VCON, 2)
             << ",EOC:" << unsigned(v.EOC) << ",ADC_OUT:" << v.ADC_OUT << ",D_FB:" << v.D_FB;
}
