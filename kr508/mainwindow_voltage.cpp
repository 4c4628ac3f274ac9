// The voltage area: the 16 x 16 code table mirrors the command service's code table, and the
// send button turns command, group and subgroup into a voltage command.
#include "channelguard.h"
#include "codeblock.h"
#include "mainwindow.h"
#include "session.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QTableWidgetItem>

void MainWindow::mw_initVoltagePanel()
{
    ui->comboBox_icdSubGroup->addItems(
        mw_icd->icd_groupMap.value(ui->comboBox_icdGroup->currentIndex()));

    for (int row = 0; row < icd::kRows; ++row) {
        for (int column = 0; column < icd::kColumns; ++column) {
            ui->tableWidget_volInput->setItem(row, column,
                new QTableWidgetItem(QString::number(mw_icd->icd_dacValues[row][column])));
        }
    }

    // Only now: placing the items above must not run the handler.
    connect(
        ui->tableWidget_volInput, &QTableWidget::cellChanged, this, &MainWindow::mw_onCellChanged);
}

bool MainWindow::mw_parseCode(const QString &text, int *code)
{
    return codeFromText(text, code);
}

// An operator's edit, with every nested run and fill it causes, is one undo step.
void MainWindow::mw_onCellChanged(int row, int column)
{
    if (mw_cellDepth > 0) {
        mw_checkCell(row, column);
        return;
    }
    const QVector<int> before = mw_tableCodes();
    ++mw_cellDepth;
    mw_checkCell(row, column);
    --mw_cellDepth;
    mw_recordCellEdit(before, row, column);
}

// Runs again, nested, for every cell whose text it changes: that is how every changed cell
// logs its line and stores its code like a typed edit. Only the outermost run of a same-value
// edit scans the table; a nested run scanning it again would find the cells before its own
// already equal and carry on where it stands, so the order of the lines is the same, but the
// work would grow with the square of the table.
void MainWindow::mw_checkCell(int row, int column)
{
    QTableWidget *table = ui->tableWidget_volInput;
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return;

    int value = 0;
    QString refusal;
    // A voltage ("1.25V") of a channel with volts becomes its code: the cell shows the code
    // and this handler runs again for it.
    if (!mw_parseCode(item->text(), &value)
        && mw_guard->codeFromEntry(row, column, item->text(), &value, &refusal)) {
        item->setText(QString::number(value));
        return;
    }
    // In the same-value mode the code goes to every cell, so every channel's limits count. The
    // code a cell held is never refused for that cell: putting it back is how a refusal ends.
    if (refusal.isEmpty() && mw_parseCode(item->text(), &value)) {
        const bool everyCell = ui->comboBox_icdCmd->currentIndex() == 1 && !mw_filling;
        const int self = row * icd::kColumns + column;
        for (int k = 0; k < icd::kRows * icd::kColumns && refusal.isEmpty(); ++k) {
            if ((!everyCell && k != self)
                || (k == self && value == mw_icd->icd_dacValues[row][column]))
                continue;
            mw_guard->allows(k / icd::kColumns, k % icd::kColumns, value, &refusal);
        }
    }
    if (!refusal.isEmpty()) {
        item->setText(QString::number(mw_icd->icd_dacValues[row][column]));
        mw_showError(refusal);
        mw_focusCell(row, column);
        return;
    }
    if (!mw_parseCode(item->text(), &value)) {
        // The item stays: replacing it would drop the open editor, and the keyboard focus
        // with it, while the box is up.
        item->setText(QString::number(mw_icd->icd_dacValues[row][column]));
        mw_showError(tr("plase input 0-1023 digit!"));
        mw_focusCell(row, column);
        return;
    }

    qDebug() << "Cell at (" << row << "," << column << ") changed to:" << value;
    if (!mw_icd->ICD_setDacValue(row, column, value)) {
        qDebug() << "set newvalue:" << value << "failed!";
        return;
    }

    if (ui->comboBox_icdCmd->currentIndex() != 1 || mw_filling)
        return;

    mw_filling = true;
    // One repaint of the table for the whole fill, not a region for each of its cells.
    table->viewport()->setUpdatesEnabled(false);
    const QString text = QString::number(value);
    for (int i = 0; i < icd::kRows; ++i) {
        for (int j = 0; j < icd::kColumns; ++j) {
            QTableWidgetItem *cell = table->item(i, j);
            if (!cell) {
                table->setItem(i, j, new QTableWidgetItem(text));
            } else if (cell->text().toInt(nullptr, 10) != value) {
                cell->setText(text);
            } else {
                continue;
            }
            mw_icd->ICD_setDacValue(i, j, value);
        }
    }
    table->viewport()->setUpdatesEnabled(true);
    mw_filling = false;
}

void MainWindow::on_comboBox_icdGroup_currentIndexChanged(int index)
{
    ui->comboBox_icdSubGroup->clear();
    ui->comboBox_icdSubGroup->addItems(mw_icd->icd_groupMap.value(index));
}

void MainWindow::on_pushButton_icdSendVolCMD_clicked()
{
    const uint8_t command = icd::commandForIndex(ui->comboBox_icdCmd->currentIndex());

    const icd::Selectors selectors = icd::selectorsFor(
        ui->comboBox_icdGroup->currentIndex(), ui->comboBox_icdSubGroup->currentIndex());
    // Through the gate, as one item of the session's queue: a move larger than a channel's
    // max step ramps, with its progress and stop button in the status bar. Its frames' outcomes
    // are the session's to report (frameWritten, frameLost); the driver and the service log
    // them. Only a refusal (a code outside its limits) is this handler's to show.
    if (!mw_session->rampVoltage(command, selectors.group, selectors.subGroup)
        && mw_session->lastFault().kind == kr508::Fault::Kind::Refused)
        mw_showError(mw_session->lastFault().text);
}
