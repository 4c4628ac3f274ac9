// kr508ctl on the board's session: the line and endpoint from the options, the session set up
// the way the command line uses it, and the display of what the drivers and the service log.
#ifndef CTL_SESSION_H
#define CTL_SESSION_H

#include "session.h"

#include <QString>
#include <QTextStream>
#include <QVector>

namespace ctl {

// The serial line as the window's device panel sets it; defaults are the panel's.
struct UartOptions
{
    int bridge = 0; // position in the list, as the panel's device list
    QString port; // a system serial port ("/dev/ttyUSB0", "COM3") instead of a bridge
    unsigned long baudRate = 115200;
    unsigned char stopBits = 0; // list position: 1, 1.5, 2
    unsigned char parity = 0; // list position: none, odd, even, mark, space
    unsigned char dataBits = 8;
    unsigned char byteTimeout = 0;

    kr508::Endpoint endpoint() const { return { bridge, port }; }
    kr508::LineParams line() const { return { baudRate, stopBits, parity, dataBits, byteTimeout }; }
};

// Shows what the drivers and the service log: debug lines only when verbose, warnings always.
// It only displays; outcomes come from the session. Installed for its lifetime.
class MessageSink
{
public:
    MessageSink(QTextStream *err, bool verbose);
    ~MessageSink();
    MessageSink(const MessageSink &) = delete;
    MessageSink &operator=(const MessageSink &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QTextStream *m_err;
    bool m_verbose;
    QtMessageHandler m_previous = nullptr;
    static MessageSink *s_current;
};

// The session's recording file as kr508ctl names it: relative to the current directory (the
// bare name when it lies there, as it does), so a script can decode it where it stands.
QString recordName(const kr508::Session &session);

// 256 codes, channel 1 first, as kr508ctl holds them.
kr508::Codes codesOf(const QVector<int> &codes);

} // namespace ctl

#endif
