/*
 * Runs the command service on the simulated UART with sleeps replaced by a no-op, so no time is
 * lost waiting, then finds the recording by its name pattern.
 */
#include "bench_recording.h"

#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "platform_sleep.h"

#include <QDir>
#include <QStringList>

namespace bench {

QString serviceRecording(int frames)
{
    platform::setSleeper([](unsigned) {});
    ch347sim_default();
    APP_Icd icd;
    if (icd.icd_uart->Uart_enumDevice() == 0 || icd.icd_uart->Uart_openDevice(0) != 1
        || !icd.ICD_newRecordFile())
        return {};
    // The driver's log line per frame is not what is measured.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (int n = 0; n < frames; ++n) {
        // Channel 30 of frame 2 goes to row 1, column 14 with code (30 * 37 + 2) % 1024 = 88.
        for (int ch = 0; ch < 256; ++ch)
            icd.icd_dacValues[ch / 16][ch % 16] = (ch * 37 + n) % 1024;
        icd.ICD_sendVolCmd(uint8_t(1 + n % 3), 0xAA, 0xAA);
    }
    icd.icd_uart->Uart_closeDevice();
    qInstallMessageHandler(previous);
    const QStringList names = QDir::current().entryList({ QStringLiteral("KR508_*.txt") });
    // Several matches also give an empty name, since the new file could not be told from the
    // others.
    return names.size() == 1 ? names.first() : QString();
}

} // namespace bench
