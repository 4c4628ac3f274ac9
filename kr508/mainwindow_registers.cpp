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
    icd::RegConfig config;
    config.dacNumber = ui->comboBox_icdDacId->currentIndex() + 1;
    config.channel = ui->comboBox_icdDacCh->currentIndex() + 1;
    config.enTadc = ui->checkBox_icdEN_TADC->isChecked();
    config.fbkEn = ui->checkBox_icdFBK_EN->isChecked();
    config.tempTestEn = ui->checkBox_icdTEMPTEST->isChecked();
    config.testTadc = ui->checkBox_icdTEST_EN->isChecked();
    config.trigTadc = ui->checkBox_icdTRIG_TADC->isChecked();
    config.icon18 = ui->comboBox_icdRefCurr->currentIndex();
    config.nClkDiv18 = ui->comboBox_icdADCClkPrs->currentIndex();

    const std::array<uint8_t, 4> p = icd::packRegConfig(config);
    if (!mw_icd->ICD_sendRegConfig(p[0], p[1], p[2], p[3]))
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

    if (mw_icd->icd_uart->Uart_Read(mw_regReadData) == 0)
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
