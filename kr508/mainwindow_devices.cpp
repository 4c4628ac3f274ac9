// Placeholder: the panel helper replaces this file.
#include "mainwindow.h"
void MainWindow::on_pushButton_uartRefreshDev_clicked() {}
void MainWindow::on_pushButton_uartOpenDev_clicked() {}
void MainWindow::on_pushButton_uartCloseDev_clicked() {}
void MainWindow::on_pushButton_uartSetPara_clicked() {}
void MainWindow::on_pushButton_spiRefreshDev_clicked() {}
void MainWindow::on_pushButton_spiOpenDev_clicked() {}
void MainWindow::on_pushButton_spiCloseDev_clicked() {}
void MainWindow::on_pushButton_spiInit_clicked() {}
