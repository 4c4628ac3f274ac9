/*
 * Sets up the table tools, a zeroed table, the command service and the simulated device for one
 * test, and gives that test short ways to drive and inspect them. Tests change the table through
 * tools(), then compare the cells in cellCodes() with what a send brought to the device in
 * boardCodes(). Failures reach errors through the callback given to the tools; takeLog() and
 * takeErrors() empty what they return, so the next check starts fresh. The current directory and
 * the simulator belong to the whole process: the constructor changes both, the destructor moves
 * the directory back and resets the simulator.
 */
#ifndef TESTS_CONTROLLERS_TABLEBENCH_H
#define TESTS_CONTROLLERS_TABLEBENCH_H

#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "logcapture.h"
#include "tabletools.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

// The table tools on a bare 16 x 16 table and a command service on the stand-in, in a fresh
// current directory, with one settings file of their own: no window. Failure boxes are kept as
// their texts, messages as the log capture keeps them.
class TableBench
{
public:
    TableBench()
        : m_previousDir(QDir::currentPath())
    {
        if (!m_dir.isValid())
            qFatal("no temporary directory");
        QDir::setCurrent(m_dir.path());
        ch347sim_default();
        m_table.setRowCount(16);
        m_table.setColumnCount(16);
        // Row by row: k = 17 is row 1, column 1. A new table has no items and item() would return
        // null, which cellCodes() does not check for.
        for (int k = 0; k < 256; ++k)
            m_table.setItem(k / 16, k % 16, new QTableWidgetItem(QStringLiteral("0")));
        m_icd.ICD_init();
        m_tools.reset(
            new TableTools(&m_table, &m_icd, [this](const QString &text) { errors << text; }));
        m_tools->addMenuEntries(&m_menu);
        // Comes last, so messages logged while the bench is built are not in the first takeLog().
        m_log.reset(new LogCapture);
    }
    ~TableBench()
    {
        m_log.reset();
        m_tools.reset();
        QDir::setCurrent(m_previousDir);
        ch347sim_default();
    }

    QTableWidget *table() { return &m_table; }
    APP_Icd &icd() { return m_icd; }
    TableTools &tools() { return *m_tools; }
    QMenu &menu() { return m_menu; }
    QDir dir() const { return QDir(m_dir.path()); }
    QSettings *settings()
    {
        // Made on first use, so tests that never ask for settings leave the tools without any.
        if (!m_settings)
            m_settings.reset(
                new QSettings(dir().filePath(QStringLiteral("kr508.ini")), QSettings::IniFormat));
        return m_settings.get();
    }
    QAction *action(const char *objectName)
    {
        auto *found = m_tools->findChild<QAction *>(QLatin1String(objectName));
        if (!found)
            found = m_menu.findChild<QAction *>(QLatin1String(objectName));
        if (!found)
            qFatal("no action %s", objectName);
        return found;
    }
    QTableWidgetItem *cell(int row, int column) { return m_table.item(row, column); }
    QVector<int> cellCodes()
    {
        QVector<int> codes;
        for (int k = 0; k < 256; ++k)
            codes << m_table.item(k / 16, k % 16)->text().toInt();
        return codes;
    }
    // What the board holds once the service sends its table ("异值配置", all DACs).
    QVector<int> boardCodes()
    {
        // The service's own lines of this look are not the tools'.
        m_pending += m_log->take();
        if (!m_icd.icd_uart->devOpened) {
            m_icd.icd_uart->Uart_enumDevice();
            m_icd.icd_uart->Uart_openDevice(0);
        }
        m_icd.ICD_sendVolCmd(3, 0xAA, 0xAA);
        QVector<int> codes;
        // Channels count from 1: channel 1 is compared with cell 0, channel 256 with cell 255.
        for (int channel = 1; channel <= 256; ++channel)
            codes << ch347sim_code(0, channel);
        // Drops what the send itself logged; earlier lines wait in m_pending for takeLog().
        m_log->take();
        return codes;
    }
    QStringList takeLog()
    {
        QStringList taken = m_pending + m_log->take();
        m_pending.clear();
        // The offscreen platform's note on every dialog it shows.
        taken.removeAll(
            QStringLiteral("[warning] This plugin does not support propagateSizeHints()"));
        return taken;
    }
    QStringList takeErrors()
    {
        const QStringList taken = errors;
        errors.clear();
        return taken;
    }
    void select(int top, int left, int bottom, int right)
    {
        m_table.clearSelection();
        // Goes before the range, because making a cell current replaces the selection.
        m_table.setCurrentCell(top, left);
        m_table.setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = dir().filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QStringList errors;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    QTableWidget m_table;
    APP_Icd m_icd;
    QMenu m_menu;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<TableTools> m_tools;
    std::unique_ptr<LogCapture> m_log;
    QStringList m_pending;
};

#endif
