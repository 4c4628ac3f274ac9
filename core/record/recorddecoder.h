// Reading recording files back: each line of "yyyy-MM-dd hh:mm:ss tx data: 9F E4 ..." becomes
// one DecodedRecord, with the frame's fields and checks, a register reply's fields, or, for a
// line that is not a record, the reason. The frame layout is the codec's (icd_codec.h).
#ifndef RECORDDECODER_H
#define RECORDDECODER_H

#include "icd_codec.h"
#include "journal.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <deque>
#include <memory>

struct DecodedRecord
{
    enum class Kind {
        Frame, // a transmit line of one 340-byte ICD frame
        RegisterReply, // a receive line of at least 7 bytes, decoded as REG7..REG1
        Received, // a receive line too short to be a register reply
        Malformed, // not a record line: see error
    };

    Kind kind = Kind::Malformed;
    QString file;
    int line = 0; // from 1
    // "FILE:LINE: " is not part of it.
    QString error;

    QString time; // "yyyy-MM-dd hh:mm:ss", as written
    bool transmit = true;
    QByteArray bytes;

    // Kind::Frame.
    int type = 0;
    int p0 = 0;
    int p1 = 0;
    int counter = 0;
    int mode = 0;
    icd::FrameChecks checks;
    // Frames left out between the previous frame of the file (of its session, with a journal)
    // and this one, by their counters, less those the journal knows were sent unrecorded (0 for
    // the first frame of a file or session).
    int missingFrames = 0;
    // The 256 codes of the data area, channel 1 first; only when the decoder was asked for them.
    QVector<int> codes;

    // Kind::RegisterReply.
    ParsedData fields;

    // From the journal beside the file, when there is one and it has this line.
    bool journaled = false;
    QString timeMs; // "yyyy-MM-dd hh:mm:ss.zzz"
    kr508::JournalText journalTime; // what timeMs is made from (RecordDecoder::takeJournalTime)
    int session = 0; // from 1, the opening of the device that wrote the line
    bool written = true; // false: recorded, but the frame never (wholly) reached the board
    QString notWrittenReason; // the fault kind's name ("write-failed")
    int unrecordedFrames = 0; // frames sent since the previous one whose record was lost

    bool wellFormed() const { return kind != Kind::Malformed; }
    // Well-formed, and for a frame every check holds.
    bool good() const { return wellFormed() && (kind != Kind::Frame || checks.allHold()); }
};

// Decodes the lines of one file in order; keeps the previous frame's counter for the gaps.
class RecordDecoder
{
public:
    explicit RecordDecoder(const QString &fileName, bool withCodes = false);
    // A copy goes on from the same place, also in the journal, without moving the original's.
    RecordDecoder(const RecordDecoder &other);
    RecordDecoder &operator=(const RecordDecoder &other);
    RecordDecoder(RecordDecoder &&) = default;
    RecordDecoder &operator=(RecordDecoder &&) = default;
    ~RecordDecoder();

    // One line, without its '\n' (a '\r' before it is dropped). False for a blank line, which is
    // no record and leaves *out as it was; true otherwise, with *out filled. *out may be reused
    // from call to call, which keeps its buffers.
    bool decodeLine(const QByteArray &line, int lineNumber, DecodedRecord *out);
    // decodeLine in two steps, for lines parsed apart (on several threads) and followed in
    // order: what the line alone says (no journal, no counter gap), then the journal's part and
    // the gap from the frame before.
    bool parseLine(const QByteArray &line, int lineNumber, DecodedRecord *out);
    void follow(DecodedRecord *record);
    // After follow, on any thread (the one that formats the record): its timeMs from the
    // journal's event, made in its own buffer.
    static void takeJournalTime(DecodedRecord *record);
    // The journal attached is read and parsed ahead on a thread of its own (journal.h).
    void readJournalAhead();
    // Goes on as if it had just followed a frame with this counter (one decoded apart).
    void resumeAfter(int counter) { m_lastCounter = counter; }

    const QString &fileName() const { return m_file; }
    bool withCodes() const { return m_withCodes; }

    // Takes the journal at journalPath (kr508::journalNameFor of the file) into the decoding:
    // each line it has gets its millisecond time, its session and whether it was written, and
    // gaps are counted within a session. False (and decoding as without) when there is none.
    bool attachJournal(const QString &journalPath);
    void attachJournalText(const QByteArray &journal);
    bool hasJournal() const { return m_journal != nullptr; }

    // Every record of a whole text, lines numbered from 1; journal: the journal's text, if any.
    static QVector<DecodedRecord> decodeText(const QByteArray &text, const QString &fileName,
        bool withCodes = false, const QByteArray &journal = QByteArray());

    // One frame's bytes as a transmit line would give them (no time, file or line); anything
    // but a whole frame is a malformed record with its error.
    static DecodedRecord decodeFrame(const QByteArray &bytes, bool withCodes = true);

private:
    bool parseBytes(const char *p, const char *end, DecodedRecord *out);
    // The record from its bytes and direction: a frame, a reply, a short receive or the error.
    void classify(DecodedRecord *out) const;
    void annotate(DecodedRecord *r);
    // The line's fields from its event e.
    static void take(const kr508::JournalEntry &e, int unrecorded, DecodedRecord *r);
    void countGap(DecodedRecord *r);

    QString m_file;
    bool m_withCodes;
    int m_lastCounter = -1;
    int m_lastSession = 0;
    std::unique_ptr<kr508::JournalReader> m_journal;
    // Events read ahead while looking for the one of a line.
    std::deque<kr508::JournalEntry> m_ahead;
};

// The record as one JSON object. Keys: file, line, time, direction ("tx"/"rx"), then for a
// frame type, p0, p1, counter, mode, header_sum_ok, crc_ok, frame_sum_ok, missing_frames (only
// when some are), codes (256 integers, when decoded); with the journal time_ms and session, for
// a frame written (false: not_written_reason), unrecorded_frames (only when some are); for a
// register reply fields (keyed by the ParsedData names); for a short receive line bytes (hex
// text); for a malformed line just file, line and error. recordToJson: the same on one line (no
// line end).
QJsonObject recordToJsonObject(const DecodedRecord &record);
QByteArray recordToJson(const DecodedRecord &record);
// recordToJson's bytes appended to out, without a QJsonObject (the record lines of a block, on
// the thread that formats it): the bytes QJsonDocument writes, keys in its order, strings
// escaped as it escapes them.
void appendRecordJson(QByteArray &out, const DecodedRecord &record);

// The record as a person reads it; a frame's codes, when decoded, follow as a 16 x 16 grid on
// further lines. No line end after the last line. appendRecordText: the same in UTF-8.
QString recordToText(const DecodedRecord &record);
void appendRecordText(QByteArray &out, const DecodedRecord &record);

// The twelve register fields as "CH_TEST: 359, EN_TADC: 1, ..." (the three codes in binary
// digits), and as a JSON object keyed by the ParsedData names (registerFieldsJson: on one line).
QString registerFieldsText(const ParsedData &fields);
QJsonObject registerFieldsObject(const ParsedData &fields);
QByteArray registerFieldsJson(const ParsedData &fields);

// Machine output: one JSON object, built whole, on one line (no line end).
QByteArray jsonLine(const QJsonObject &object);

#endif
