// The register area: writes one DAC's register configuration and reads REG7..REG1 back.
#include "mainwindow.h"
#include "registerview.h"
#include "session.h"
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

    // Only a refusal is the operator's to see here; a failed write has its log line.
    if (!mw_session->configureRegisters(config)
        && mw_session->lastFault().kind == kr508::Fault::Kind::Refused)
        mw_showError(tr("set reg para failed!"));
}

// Every step runs whatever the ones before reported, so the label and the log always show what
// this read produced.
void MainWindow::on_pushButton_icdRegRead_clicked()
{
    mw_regReadData.clear();

    // The request, the board's wait, the one read and the decode, each whatever the one before
    // reported.
    const kr508::RegisterReading reading
        = mw_session->readRegisters(ui->comboBox_icdDacId->currentIndex() + 1);
    if (reading.request.kind == kr508::Fault::Kind::Refused)
        mw_showError(tr("write read reg para failed!"));
    if (reading.read.kind == kr508::Fault::Kind::ReadFailed)
        mw_showError(tr("read reg para failed!"));

    mw_regReadData = reading.reply;
    ui->label_icdRegRead->setText(QString::fromLatin1(mw_regReadData.toHex(' ')));

    mw_regValues = reading.fields;
    RegisterView::logFields(qDebug(), mw_regValues);
}
