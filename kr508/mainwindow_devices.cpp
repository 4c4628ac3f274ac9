// The two device areas of the window, both through the session: the serial line that carries
// ICD frames, and the SPI side of the same bridges.
#include "mainwindow.h"
#include "session.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QString>

namespace {

// The byte time-out box takes any text: a number that does not fit a byte keeps its low 8 bits,
// anything that is not an unsigned decimal number counts as 0.
unsigned char byteTimeoutFromText(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok ? static_cast<unsigned char>(value & 0xFFu) : 0;
}

} // namespace

void MainWindow::on_pushButton_uartRefreshDev_clicked()
{
    if (ui->comboBox_uartDevList->count() > 0)
        ui->comboBox_uartDevList->clear();

    const QStringList names = mw_session->listDevices();
    if (names.isEmpty()) {
        mw_showError(tr("not find uart device!"));
        return;
    }
    for (const QString &name : names)
        ui->comboBox_uartDevList->addItem(name);
    ui->comboBox_uartDevList->setCurrentIndex(0);
}

void MainWindow::on_pushButton_uartOpenDev_clicked()
{
    // An empty list gives -1, which the driver refuses as out of range.
    const int position = ui->comboBox_uartDevList->currentIndex();
    const bool port = mw_session->listedIsPort(position);
    if (!mw_session->openListed(position)) {
        // A board another program holds is shown whatever it is, with the way to share it.
        if (mw_session->lastFault().kind == kr508::Fault::Kind::InUse) {
            mw_showError(tr("%1\n\n要同时从这里操作，请在占用它的程序中打开“远程控制”，"
                            "通过它的服务器发送命令。")
                             .arg(mw_session->lastFault().text));
            return;
        }
        // A bridge that does not open has only its log line; a system port says why.
        if (port && mw_session->lastFault().kind == kr508::Fault::Kind::OpenFailed)
            mw_showError(tr("open uart port failed: %1").arg(mw_session->lastFault().text));
        return;
    }

    ui->comboBox_uartDevList->setEnabled(false);
    ui->pushButton_uartCloseDev->setEnabled(true);
    ui->pushButton_uartOpenDev->setEnabled(false);
    ui->pushButton_uartSetPara->setEnabled(true);

    // Each opening gets its own recording file; without one the device still works.
    if (!mw_session->startRecording())
        mw_showError(tr("new Data Recording File failed!"));
    // A system port keeps whatever line it had before: it starts with the panel's.
    if (port)
        on_pushButton_uartSetPara_clicked();
}

void MainWindow::on_pushButton_uartCloseDev_clicked()
{
    if (!mw_session->close())
        return;

    ui->comboBox_uartDevList->setEnabled(true);
    ui->pushButton_uartCloseDev->setEnabled(false);
    ui->pushButton_uartOpenDev->setEnabled(true);
    ui->pushButton_uartSetPara->setEnabled(false);
}

void MainWindow::on_pushButton_uartSetPara_clicked()
{
    const unsigned long baudRate = ui->comboBox_uartBps->currentText().toULong(nullptr, 10);
    const auto stopBits = static_cast<unsigned char>(ui->comboBox_uartStop->currentIndex());
    const auto parity = static_cast<unsigned char>(ui->comboBox_uartVerify->currentIndex());
    const auto dataSize
        = static_cast<unsigned char>(ui->comboBox_uartData->currentText().toUInt(nullptr, 10));
    const unsigned char byteTimeout = byteTimeoutFromText(ui->lineEdit_uartTimeOut->text());

    if (!mw_session->setLine({ baudRate, stopBits, parity, dataSize, byteTimeout }))
        mw_showError(tr("set uart para failed!"));
}

void MainWindow::on_pushButton_spiRefreshDev_clicked()
{
    if (ui->comboBox_spiDevList->count() > 0)
        ui->comboBox_spiDevList->clear();

    if (!mw_session->spi().list()) {
        mw_showError(tr("not find spi device!"));
        return;
    }
    const kr508::Devices listed = kr508::listedOn(mw_session->devices(), kr508::DeviceSide::Spi);
    for (const kr508::DeviceInfo &device : listed)
        ui->comboBox_spiDevList->addItem(device.name);
    ui->comboBox_spiDevList->setCurrentIndex(0);
}

void MainWindow::on_pushButton_spiOpenDev_clicked()
{
    // The list position; the driver maps it to the bridge's CH347 index and refuses -1.
    const int position = ui->comboBox_spiDevList->currentIndex();
    if (!mw_session->spi().open(position))
        return;

    ui->comboBox_spiDevList->setEnabled(false);
    ui->pushButton_spiCloseDev->setEnabled(true);
    ui->pushButton_spiOpenDev->setEnabled(false);
}

void MainWindow::on_pushButton_spiCloseDev_clicked()
{
    // False only when nothing was open: either way no device is open afterwards.
    mw_session->spi().close();

    ui->comboBox_spiDevList->setEnabled(true);
    ui->pushButton_spiCloseDev->setEnabled(false);
    ui->pushButton_spiOpenDev->setEnabled(true);
}

void MainWindow::on_pushButton_spiInit_clicked()
{
    if (!kr508::openOn(mw_session->devices(), kr508::DeviceSide::Spi)) {
        mw_showError(tr("please open a SPI device first!"));
        return;
    }

    // The bridge's SPI record has no field for these; the combo boxes only show them.
    qDebug().nospace() << QString::asprintf(
        "SPI DataLen:%s,CS1:%s,CS2:%s not applied by this bridge interface.",
        ui->comboBox_spiDataLen->currentText().toUtf8().constData(),
        ui->comboBox_spiCS1_POLA->currentText().toUtf8().constData(),
        ui->comboBox_spiCS2_POLA->currentText().toUtf8().constData());

    const auto mode = static_cast<uint8_t>(ui->comboBox_spiMode->currentIndex());
    const auto clock = static_cast<uint8_t>(ui->comboBox_spiFreq->currentIndex());
    const auto bitOrder = static_cast<uint8_t>(ui->comboBox_spiDataOrder->currentIndex());
    if (!mw_session->spi().setUp({ mode, clock, bitOrder }))
        mw_showError(tr("init spi failed!"));
}
