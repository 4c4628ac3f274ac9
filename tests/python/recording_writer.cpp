// Has the command service write a recording file, as the program does, for the Python suite to
// read back. On the stand-in's bridge 0, in the current directory: opens the UART, starts a
// recording file and sends the frames listed below. Prints "file NAME", then the bytes the
// service wrote to the UART as hex, then the code table each frame carried, one frame a line:
// "frame HEX" and "codes C1 C2 ... C256".
#include "app_icd.h"
#include "drv_uart.h"

#include <QCoreApplication>
#include <QDir>
#include <ch347sim.h>
#include <cstdio>

namespace {

void fill(APP_Icd &icd, int (*code)(int channel))
{
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            icd.ICD_setDacValue(row, column, code(row * 16 + column + 1));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    APP_Icd icd;
    if (icd.icd_uart->Uart_enumDevice() < 1 || icd.icd_uart->Uart_openDevice(0) != 1
        || !icd.ICD_newRecordFile())
        return 1;

    QStringList tables;
    auto table = [&icd]() {
        QStringList codes;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                codes << QString::number(icd.icd_dacValues[row][column]);
        return codes.join(QLatin1Char(' '));
    };
    icd.ICD_sendVolCmd(1, 0xAA, 0xAA);
    tables << table();
    fill(icd, [](int) { return 512; });
    icd.ICD_sendVolCmd(2, 0xAA, 0xAA);
    tables << table();
    fill(icd, [](int channel) { return (channel * 37) % 1024; });
    icd.ICD_sendVolCmd(3, 3, 7);
    tables << table();
    icd.ICD_sendVolCmd(2, 1, 2);
    tables << table();
    icd.ICD_sendRegConfig(0x85, 0x01, 0x13, 0x52);
    tables << table();
    icd.ICD_sendRegRead(5);
    tables << table();
    icd.icd_uart->Uart_closeDevice();

    const QStringList files
        = QDir::current().entryList({ QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") });
    if (files.size() != 1)
        return 1;
    std::printf("file %s\n", qPrintable(files.first()));
    const long n = ch347sim_uart_written(0, nullptr, 0);
    QByteArray wire(static_cast<int>(n), '\0');
    ch347sim_uart_written(0, reinterpret_cast<unsigned char *>(wire.data()), n);
    for (int at = 0, i = 0; at + 340 <= wire.size(); at += 340, ++i)
        std::printf("frame %s\ncodes %s\n", wire.mid(at, 340).toHex().constData(),
            qPrintable(tables.value(i)));
    return 0;
}
