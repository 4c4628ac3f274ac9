// Placeholder: the panel helper replaces this file.
#include "mainwindow.h"
void MainWindow::mw_initVoltagePanel() {}
void MainWindow::mw_onCellChanged(int, int) {}
void MainWindow::on_comboBox_icdGroup_currentIndexChanged(int) {}
void MainWindow::on_pushButton_icdSendVolCMD_clicked() {}
