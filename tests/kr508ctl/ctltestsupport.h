// Running kr508ctl in-process on the stand-in: a fresh current directory (which also holds the
// board-state folder and the presets' folder, and no channel map from the environment), a
// pinned clock and sleeps that return at once (recorded), and the output caught in strings.
#ifndef CTLTESTSUPPORT_H
#define CTLTESTSUPPORT_H

#include "ch347sim.h"
#include "ctl.h"
#include "drv_uart.h"
#include "platform_clock.h"
#include "platform_sleep.h"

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
        , m_stateHome(qgetenv("XDG_STATE_HOME"))
        , m_channels(qgetenv("KR508_CHANNELS"))
        , m_dataHome(qgetenv("XDG_DATA_HOME"))
    {
        QDir::setCurrent(m_dir.path());
        qputenv("XDG_STATE_HOME", stateHome().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
        qunsetenv("KR508_CHANNELS");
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
        restore("XDG_STATE_HOME", m_stateHome);
        restore("KR508_CHANNELS", m_channels);
        restore("XDG_DATA_HOME", m_dataHome);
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
    // $XDG_STATE_HOME while the sandbox stands: the board-state files go to kr508/ in it.
    QString stateHome() const { return m_dir.filePath(QStringLiteral("state")); }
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
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString m_origin;
    QByteArray m_stateHome;
    QByteArray m_channels;
    QByteArray m_dataHome;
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
