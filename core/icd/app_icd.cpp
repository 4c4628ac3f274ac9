/*
 * Builds the board's frames in one reused buffer, sends them and keeps a record and a journal of
 * the traffic. The command methods fill a shared parameter array, then ICD_sendFrame adds the
 * packed code table, the counter, the CRC and the sums, and writes the result if the UART is open.
 * These buffers outlive each call, so one command can leave parameter bytes for a later one. A
 * register read takes two calls in order: ICD_sendRegRead asks and ICD_readRegisterReply fetches.
 * Record lines are refused until ICD_newRecordFile has succeeded once.
 */
#include "app_icd.h"

#include "drv_spi.h"
#include "drv_uart.h"
#include "platform_clock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QtDebug>
#include <cstring>

const char *const APP_Icd::kRecordPrefix = "KR508_UART_SPI_Data_Recording";

namespace {

// Digits only, but the C locale keeps them ASCII whatever the operator's locale is.
QString formatTime(const QDateTime &time, const char *pattern)
{
    return QLocale::c().toString(time, QString::fromLatin1(pattern));
}

} // namespace

APP_Icd::APP_Icd(QObject *parent)
    : QObject(parent)
    , icd_spi(nullptr)
    , icd_uart(nullptr)
    , icd_groupMap(icd::groupMap())
{
    // Every frame carries the whole table, so a cell that was never set goes out as code 0.
    std::memset(icd_dacValues, 0, sizeof icd_dacValues);

    icd_spi = new DRV_Spi(this);
    icd_uart = new DRV_Uart(this);

    icd_para.fill(0, icd::kParaSize);
    icd_dacData.fill(0, icd::kDacDataSize);
    // The buffer gets its full size here because ICD_sendFrame writes at fixed offsets and never
    // grows it. The two header bytes are set only once, and later frames rely on them staying in
    // place.
    icd_frame.fill(0, icd::kFrameSize);
    icd_frame[0] = static_cast<char>(icd::kHeader0);
    icd_frame[1] = static_cast<char>(icd::kHeader1);
}

bool APP_Icd::ICD_init()
{
    if (!ICD_initSpi()) {
        qWarning() << "SPI initialization failed";
        return false;
    }
    if (!ICD_initUart()) {
        qWarning() << "UART initialization failed";
        return false;
    }
    return true;
}

bool APP_Icd::ICD_initSpi()
{
    return true;
}

bool APP_Icd::ICD_initUart()
{
    return true;
}

bool APP_Icd::ICD_setDacValue(int32_t row, int32_t column, int32_t value)
{
    if (row < 0 || row >= icd::kRows || column < 0 || column >= icd::kColumns || value < 0
        || value > icd::kMaxCode)
        return false;
    // Only the table changes; the new code leaves with the next frame of whatever type, since
    // ICD_sendFrame packs the table each time.
    icd_dacValues[row][column] = value;
    return true;
}

bool APP_Icd::ICD_sendVolCmd(uint8_t command, uint8_t group, uint8_t subGroup)
{
    // The check comes before the shared array is touched, so a refused command changes neither the
    // parameters nor the frame counter.
    if (command > icd::kMaxCommand || group > icd::kSelectAll || subGroup > icd::kSelectAll)
        return false;
    // p2..p10 stay as the last register frame left them.
    char *para = icd_para.data();
    para[0] = static_cast<char>(group);
    para[1] = static_cast<char>(subGroup);
    return ICD_sendFrame(command, icd_para);
}

bool APP_Icd::ICD_sendRegConfig(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3)
{
    // Zeroing first clears what an earlier command left from p4 on. The values set here last
    // beyond this frame: after a configuration of 1, 2, 3, 4, a voltage command with selectors 5
    // and 6 carries 5, 6, 3, 4.
    icd_para.fill(0);
    char *para = icd_para.data();
    para[0] = static_cast<char>(p0);
    para[1] = static_cast<char>(p1);
    para[2] = static_cast<char>(p2);
    para[3] = static_cast<char>(p3);
    return ICD_sendFrame(icd::kTypeRegConfig, icd_para);
}

bool APP_Icd::ICD_sendRegRead(uint8_t dacNumber)
{
    if (dacNumber > icd::kMaxDacNumber)
        return false;
    if (icd_uart->devOpened) {
        // A reply that came late, or one a failed read left, would pass for this one's.
        QByteArray stale;
        icd_uart->Uart_takePending(stale);
        if (!stale.isEmpty()) {
            qWarning().noquote() << QStringLiteral(
                "discarded %1 byte(s) received before the register read request")
                                        .arg(stale.size());
            // One time is taken for both the record line and the journal entry, so the two can be
            // matched; the journal is also told whether the record line was written.
            const QDateTime now = platform::nowForStamp();
            icd_journal.received(now, stale, ICD_recordAt(now, false, stale));
        }
    }
    // The later read is not told which DAC was asked for, so the number is kept here for its
    // journal entry. A number refused above leaves the previous one in place.
    icd_readDac = dacNumber;
    icd_para.fill(0);
    icd_para.data()[0] = static_cast<char>(dacNumber);
    return ICD_sendFrame(icd::kTypeRegRead, icd_para);
}

int APP_Icd::ICD_readRegisterReply(QByteArray &reply)
{
    const int ok = icd_uart->Uart_Read(reply);
    if (icd_uart->devOpened) {
        const QDateTime now = platform::nowForStamp();
        const bool recorded = ok && ICD_recordAt(now, false, reply);
        // A failed read is journalled too, but with no bytes and marked as not recorded, so
        // partial content in reply is not taken for an answer.
        icd_journal.reply(now, icd_readDac, ok != 0, ok ? reply : QByteArray(), recorded);
    }
    return ok;
}

bool APP_Icd::ICD_sendFrame(uint8_t type, QByteArray &para)
{
    // The steps below follow the dependencies between fields. The buffer still holds the previous
    // frame, so a sum or CRC taken before the bytes it covers are in place would describe old
    // data.
    icd_frame[icd::kTypeOffset] = static_cast<char>(type);
    // A short parameter array must not read past its end; missing bytes go out as zero.
    const int paraBytes = qMin(para.size(), icd::kParaSize);
    char *frame = icd_frame.data();
    std::memcpy(frame + icd::kParaOffset, para.constData(), static_cast<size_t>(paraBytes));
    std::memset(
        frame + icd::kParaOffset + paraBytes, 0, static_cast<size_t>(icd::kParaSize - paraBytes));
    // The counter lives in the frame itself and wraps from 255 to 0. The first frame carries 1,
    // and frames assembled while the UART is closed use up numbers too.
    icd_frame[icd::kCounterOffset]
        = static_cast<char>(static_cast<uint8_t>(icd_frame.at(icd::kCounterOffset)) + 1);
    icd_frame[icd::kHeaderSumOffset]
        = static_cast<char>(ICD_checksum(icd_frame, icd::kHeaderSumLastIndex));
    icd_frame[icd::kModeOffset] = static_cast<char>(icd::modeByteFor(type));

    // The CRC covers the packed codes alone, so packing must come first. With 256 codes of 10 bits
    // each, the table fills exactly 320 bytes.
    ICD_packInPlace(icd_dacValues);
    std::memcpy(icd_frame.data() + icd::kDacDataOffset, icd_dacData.constData(), icd::kDacDataSize);

    const uint16_t crc
        = icd::crc16(reinterpret_cast<const uint8_t *>(icd_dacData.constData()), icd::kDacDataSize);
    // The low byte goes first: a CRC of 0x1234 is stored as 0x34, 0x12. The frame sum is taken
    // after this.
    icd_frame[icd::kCrcOffset] = static_cast<char>(crc & 0xFF);
    icd_frame[icd::kCrcOffset + 1] = static_cast<char>(crc >> 8);
    icd_frame[icd::kFrameSumOffset]
        = static_cast<char>(ICD_checksum(icd_frame, icd::kFrameSumLastIndex));

    // Reset first, so a frame that is not sent reports false for all three results instead of
    // those of the frame before.
    icd_lastTransmit = Transmit();
    if (icd_uart->devOpened) {
        // The driver logs the outcome of the write itself; the frame is recorded either way, and
        // the journal says whether it was written.
        const bool written = icd_uart->Uart_Write(icd_frame) != 0;
        const QDateTime now = platform::nowForStamp();
        const bool recorded = ICD_recordAt(now, true, icd_frame);
        icd_journal.frame(now, static_cast<uint8_t>(icd_frame.at(icd::kCounterOffset)), type,
            written, written ? QString() : QStringLiteral("write-failed"),
            written ? QString() : QStringLiteral("the driver reported the write failed"), recorded);
        icd_lastTransmit.sent = true;
        icd_lastTransmit.written = written;
        icd_lastTransmit.recorded = recorded;
    } else {
        qWarning().noquote() << QStringLiteral(
            "frame:%1 not sent because the serial port is closed")
                                    .arg(static_cast<uint8_t>(icd_frame.at(icd::kCounterOffset)));
        // The UART was closed since the last frame; nothing is recorded until it opens again.
        icd_record.close();
    }
    // True means only that a frame was assembled, even if the write failed or the port was closed;
    // ICD_lastTransmit tells what became of it.
    return true;
}

ParsedData APP_Icd::ICD_parseRegisterData(const QByteArray &reply)
{
    ParsedData d;
    // A reply that cannot be decoded is only logged; the caller still gets a ParsedData and no
    // error value.
    if (!icd::decodeRegisterReply(reply, &d))
        qWarning() << "Invalid data length, expected at least 7 bytes";
    return d;
}

void APP_Icd::ICD_packInPlace(const int32_t (&values)[icd::kRows][icd::kColumns])
{
    icd::packCodes(&values[0][0], reinterpret_cast<uint8_t *>(icd_dacData.data()));
}

QByteArray APP_Icd::ICD_packDacData(const int32_t (&values)[icd::kRows][icd::kColumns])
{
    // This overwrites the same buffer the frames use, which does no harm because ICD_sendFrame
    // packs icd_dacValues again before copying it.
    ICD_packInPlace(values);
    // A deep copy: a caller holding it must not make the next frame detach the buffer.
    return QByteArray(icd_dacData.constData(), icd::kDacDataSize);
}

QByteArray APP_Icd::ICD_crc16(const QByteArray &data)
{
    const uint16_t crc = icd::crc16(
        reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(data.size()));
    QByteArray out(2, '\0');
    out[0] = static_cast<char>(crc & 0xFF);
    out[1] = static_cast<char>(crc >> 8);
    return out;
}

uint8_t APP_Icd::ICD_checksum(const QByteArray &data, int32_t lastIndex)
{
    // lastIndex is inclusive: 3 on a 10-byte array sums four bytes, while -1 or 10 sums all ten.
    // An empty array gives an end of 0 for any index.
    const int end = (lastIndex < 0 || lastIndex >= data.size()) ? data.size() : lastIndex + 1;
    return icd::byteSum(
        reinterpret_cast<const uint8_t *>(data.constData()), static_cast<std::size_t>(end));
}

bool APP_Icd::ICD_newRecordFile()
{
    QString name = QStringLiteral("%1_%2.txt")
                       .arg(QString::fromLatin1(kRecordPrefix),
                           formatTime(platform::now(), "yyyyMMdd_hhmmss"));
    if (!icd_recordDirectory.isEmpty())
        name = QDir(icd_recordDirectory).filePath(name);
    // Append: a second opening within the same second keeps the first one's records.
    if (!icd_record.start(name))
        return false;
    // The names change only after the file has started, so a failed start leaves the previous ones
    // in force.
    icd_recordFile = name;
    icd_recordPath = QFileInfo(name).absoluteFilePath();
    QJsonObject about;
    about.insert(QStringLiteral("device"), icd_uart->Uart_openName());
    about.insert(QStringLiteral("system_port"), icd_uart->Uart_isSystemPort());
    // The journal session begins before the signal goes out, so a directly connected slot can
    // already add events to it.
    icd_journal.begin(name, platform::nowForStamp(), about);
    emit ICD_recordFileChanged(icd_recordPath);
    return true;
}

bool APP_Icd::ICD_recordData(bool transmit, QByteArray &data)
{
    if (icd_recordFile.isEmpty())
        return false;
    return ICD_recordAt(platform::nowForStamp(), transmit, data);
}

bool APP_Icd::ICD_recordAt(const QDateTime &time, bool transmit, QByteArray &data)
{
    if (icd_recordFile.isEmpty())
        return false;
    // Written and handed to the system at once, so the line is in the file when this returns.
    return icd_record.append(icd_recordFile, time, transmit, data);
}

void APP_Icd::ICD_closeRecordFile()
{
    icd_record.close();
    icd_journal.end(platform::nowForStamp());
}

void APP_Icd::ICD_describeSession(const QJsonObject &about)
{
    icd_journal.describe(about);
}

void APP_Icd::ICD_journalEvent(const QString &name, const QJsonObject &fields)
{
    icd_journal.event(name, platform::nowForStamp(), fields);
}

QString APP_Icd::ICD_journalFile() const
{
    return icd_recordFile.isEmpty() ? QString() : kr508::journalNameFor(icd_recordFile);
}
