// Running kr508ctl in-process on the stand-in: a fresh current directory, a pinned clock and
// sleeps that return at once (recorded), and the output caught in strings.
#ifndef CTLTESTSUPPORT_H
#define CTLTESTSUPPORT_H

#include "ch347sim.h"
#include "ctl.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "drv_uart.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>

namespace ctltest {

struct Result
{
    int status = -1;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline const QDateTime &startTime()
{
    static const QDateTime t(QDate(2024, 1, 2), QTime(3, 4, 5));
    return t;
}

class CtlSandbox
{
public:
    CtlSandbox()
        : m_origin(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        platform::setClock([] { return startTime(); });
        platform::setSleeper([this](unsigned ms) {
            m_sleeps << ms;
            if (onSleep)
                onSleep(ms);
        });
        ch347sim_default();
    }
    ~CtlSandbox()
    {
        QDir::setCurrent(m_origin);
        platform::setClock({});
        platform::setSleeper({});
    }

    // errIsTerminal: as if standard error were a terminal.
    Result run(
        const QStringList &args, const QString &input = QString(), bool errIsTerminal = false)
    {
        Result r;
        QString in = input;
        QTextStream out(&r.out), err(&r.err), inStream(&in);
        ctl::Console console { &out, &err, errIsTerminal, &inStream, {} };
        console.prepareUart = [this](DRV_Uart &uart) {
            uart.Uart_setPortLister(ports);
            if (firstByteWaitMs > 0)
                uart.Uart_setFirstByteWaitMs(firstByteWaitMs);
        };
        r.status = ctl::run(QStringList { QStringLiteral("kr508ctl") } + args, console);
        out.flush();
        err.flush();
        return r;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    void write(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QStringList recordingFiles() const
    {
        return QDir(m_dir.path())
            .entryList(
                { QStringLiteral("KR508_UART_SPI_Data_Recording_*.txt") }, QDir::Files, QDir::Name);
    }
    // Every line of every recording file, in name order.
    QStringList recordedLines() const
    {
        QStringList lines;
        for (const QString &name : recordingFiles()) {
            QFile f(path(name));
            f.open(QIODevice::ReadOnly | QIODevice::Text);
            lines += QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }
    // The lines of frames sent.
    QStringList transmitLines() const
    {
        return recordedLines().filter(QStringLiteral(" tx data: "));
    }
    QVector<unsigned> sleeps() const { return m_sleeps; }

    std::function<void(unsigned)> onSleep;
    // The system ports kr508ctl lists: whatever serial ports this machine has, none of them.
    DRV_Uart::PortLister ports = [] { return QVector<DRV_Uart::ListedPort>(); };
    // How long a read on a system port waits for its first byte; 0: the driver's own.
    int firstByteWaitMs = 0;

private:
    QString m_origin;
    QTemporaryDir m_dir;
    QVector<unsigned> m_sleeps;
};

inline QByteArray uartWritten(int index = 0)
{
    const long total = ch347sim_uart_written(index, nullptr, 0);
    QByteArray bytes(int(total), '\0');
    ch347sim_uart_written(index, reinterpret_cast<unsigned char *>(bytes.data()), total);
    return bytes;
}

} // namespace ctltest

#endif
