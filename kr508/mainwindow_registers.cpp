// Placeholder: the panel helper replaces this file.
#include "mainwindow.h"
void MainWindow::on_pushButton_icdRegConfig_clicked() {}
void MainWindow::on_pushButton_icdRegRead_clicked() {}
