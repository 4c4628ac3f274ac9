// The register area: writes one DAC's register configuration and reads REG7..REG1 back.
#include "drv_uart.h"
#include "mainwindow.h"
#include "platform_sleep.h"
#include "registerview.h"
#include "ui_mainwindow.h"

#include <QDebug>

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

    // Through the service, which also records the reply as received.
    if (mw_icd->ICD_readRegisterReply(mw_regReadData) == 0)
        mw_showError(tr("read reg para failed!"));

    ui->label_icdRegRead->setText(QString::fromLatin1(mw_regReadData.toHex(' ')));

    mw_regValues = mw_icd->ICD_parseRegisterData(mw_regReadData);
    RegisterView::logFields(qDebug(), mw_regValues);
}
