// One connection to the board through the command service: the UART opened from the options in
// one place, the codes loaded, frames sent and register replies read the way the window does.
#ifndef CTL_SESSION_H
#define CTL_SESSION_H

#include "app_icd.h"

#include <QString>
#include <QTextStream>
#include <QVector>
#include <memory>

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
};

// What the drivers and the service logged: debug lines are shown only when verbose, warnings
// always; the last line is kept for a failure report. Installed for its lifetime.
class MessageSink
{
public:
    MessageSink(QTextStream *err, bool verbose);
    ~MessageSink();
    MessageSink(const MessageSink &) = delete;
    MessageSink &operator=(const MessageSink &) = delete;

    QString lastMessage() const { return m_last; }
    // A write the driver reported as failed since the last call; clears the mark.
    bool takeWriteFailure();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QTextStream *m_err;
    bool m_verbose;
    QString m_last;
    bool m_writeFailed = false;
    QtMessageHandler m_previous = nullptr;
    static MessageSink *s_current;
};

class Session
{
public:
    explicit Session(MessageSink &sink);
    // Closes the UART if it is still open.
    ~Session();

    // The one place the UART is opened: list the bridges, open the one at options.bridge, start a
    // recording file (as the window does on every open), set the line. On failure nothing stays
    // open and *error says why, with the driver's own line where it gave one.
    bool openUart(const UartOptions &options, QString *error);
    void closeUart();
    bool uartOpen() const;
    // The recording file of this opening (no directory part).
    QString recordFile() const { return m_recordFile; }

    // 256 codes, channel 1 first, stored as cell edits are.
    void setCodes(const QVector<int> &codes);
    bool setCode(int row, int column, int value);

    // A voltage command from the panel's list positions. False with *error for a refused command
    // or a failed write; *counter is the frame's counter.
    bool sendVoltage(int commandIndex, int groupIndex, int subIndex, int *counter, QString *error);
    bool sendRegConfig(const icd::RegConfig &config, int *counter, QString *error);
    // The read request, the wait, the one read, the decode. *reply holds what arrived.
    bool readRegisters(int dacNumber, QByteArray *reply, ParsedData *fields, QString *error);

    APP_Icd &service() { return *m_icd; }
    // Frames assembled so far; the counter of the last one is this modulo 256.
    int framesAssembled() const { return m_frames; }

private:
    // The opened UART's recording file and line.
    bool startSession(const UartOptions &options, QString *error);
    bool afterSend(bool accepted, const QString &refusal, int *counter, QString *error);
    QString withDriverLine(const QString &text) const;

    MessageSink &m_sink;
    std::unique_ptr<APP_Icd> m_icd;
    QString m_recordFile;
    int m_frames = 0;
    int m_recordsLost = 0;
};

} // namespace ctl

#endif
