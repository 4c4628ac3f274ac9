#ifndef APP_ICD_H
#define APP_ICD_H

#include "icd_codec.h"
#include "journalwriter.h"
#include "recordfile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class DRV_Spi;
class DRV_Uart;

// The program's command service for the board: owns both drivers, keeps the DAC code table,
// assembles ICD frames, writes them to the UART while it is open, records every frame written
// and decodes register replies. GUI thread only.
class APP_Icd : public QObject
{
    Q_OBJECT

public:
    static const char *const kRecordPrefix; // "KR508_UART_SPI_Data_Recording"

    explicit APP_Icd(QObject *parent = nullptr);

    bool ICD_init();
    // False (nothing stored) when row or column is outside 0..15 or value outside 0..1023.
    bool ICD_setDacValue(int32_t row, int32_t column, int32_t value);
    // command 0..3 is the frame type; selectors at most 0xAA. False only for a refused range.
    bool ICD_sendVolCmd(uint8_t command, uint8_t group, uint8_t subGroup);
    bool ICD_sendRegConfig(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3);
    // dacNumber 0..20. With the UART open, whatever it holds received is taken first (and
    // recorded as received, its size logged), so the next read sees only this request's reply.
    bool ICD_sendRegRead(uint8_t dacNumber);
    // Reads the register reply through icd_uart (Uart_Read's result) and, when the read
    // succeeded on an open UART, records the bytes as received.
    int ICD_readRegisterReply(QByteArray &reply);
    // Assembles icd_frame in place, then writes and records it when the UART is open, or logs a
    // warning that it was not sent. True whenever a frame was assembled.
    bool ICD_sendFrame(uint8_t type, QByteArray &para);
    ParsedData ICD_parseRegisterData(const QByteArray &reply);

    // Packs the table into icd_dacData (10 bits a code, MSB first); returns a copy, 320 bytes.
    QByteArray ICD_packDacData(const int32_t (&values)[icd::kRows][icd::kColumns]);
    // CRC-16/ISO-IEC-14443-3-A of all bytes, low byte first.
    static QByteArray ICD_crc16(const QByteArray &data);
    // Sum modulo 256 of bytes 0..lastIndex; a negative or too large index sums them all.
    uint8_t ICD_checksum(const QByteArray &data, int32_t lastIndex);

    // Recording file: one per UART opening, in the current directory (or the one set), kept
    // open while the UART is (recordfile.h).
    bool ICD_newRecordFile();
    // Where the next recording files go; empty: the current directory. Two services of one
    // process opening within the same second would share a file in one directory.
    void ICD_setRecordDirectory(const QString &directory) { icd_recordDirectory = directory; }
    bool ICD_recordData(bool transmit, QByteArray &data);
    // Lets the file go when the UART closes; the name stays, and a record opens it again.
    void ICD_closeRecordFile();
    // Records that could not be written whole (each also logged as a warning, at most one a
    // second), since the service was made.
    int ICD_recordsLost() const { return icd_record.lost(); }
    // The current recording file as created (relative to the directory it was created in);
    // empty before the first one.
    const QString &ICD_recordFile() const { return icd_recordFile; }
    // The same file as an absolute path, fixed when it was created (a later change of the current
    // directory does not move it); empty before the first one.
    const QString &ICD_recordPath() const { return icd_recordPath; }

    // What the last ICD_sendFrame did with its frame: whether the UART was open, the driver's
    // result of the write and whether its record line was written. The frame is icd_frame as
    // assembled (its counter at byte 14).
    struct Transmit
    {
        bool sent = false; // the UART was open and the write was tried
        bool written = false; // the driver reported the write whole
        bool recorded = false; // its record line is in the file
    };
    const Transmit &ICD_lastTransmit() const { return icd_lastTransmit; }
    const QByteArray &ICD_lastFrame() const { return icd_frame; }

    // The journal beside the recording file (journalwriter.h): every opening (ICD_newRecordFile to
    // ICD_closeRecordFile) is a session in it; every frame with whether it was written, every
    // reply and whatever the front end adds. The opener adds what only it knows to the start
    // event (device, endpoint, line parameters); ICD_journalEvent adds any other event (a
    // readback sample).
    void ICD_describeSession(const QJsonObject &about);
    void ICD_journalEvent(const QString &name, const QJsonObject &fields);
    // The journal's name beside the current recording file; empty before the first one.
    QString ICD_journalFile() const;
    // Journal lines that could not be written, since the service was made.
    int ICD_journalLost() const { return icd_journal.lost(); }

    DRV_Spi *icd_spi;
    DRV_Uart *icd_uart;
    QMap<int, QStringList> icd_groupMap;
    int32_t icd_dacValues[icd::kRows][icd::kColumns];

signals:
    // A new recording file was started; path is absolute.
    void ICD_recordFileChanged(const QString &path);

private:
    bool ICD_initSpi();
    bool ICD_initUart();
    // Packs the table into icd_dacData without copying it out.
    void ICD_packInPlace(const int32_t (&values)[icd::kRows][icd::kColumns]);
    // A record line with the time the journal gives the same event.
    bool ICD_recordAt(const QDateTime &time, bool transmit, QByteArray &data);

    QByteArray icd_para;
    QByteArray icd_dacData;
    QByteArray icd_frame;
    QString icd_recordFile;
    QString icd_recordPath;
    QString icd_recordDirectory;
    RecordFile icd_record;
    Transmit icd_lastTransmit;
    kr508::JournalWriter icd_journal;
    // The DAC of the last read request, for the journal's reply event.
    uint8_t icd_readDac = 0;

    friend class IcdTestAccess;
};

#endif
