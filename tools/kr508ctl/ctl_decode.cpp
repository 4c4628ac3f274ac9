// `decode`: recording files read back through core/record, every check shown; with a channel
// map named, each voltage frame audited against it.
#include "controltext.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "gate.h"
#include "platform_file.h"
#include "recorddecoder.h"
#include "recordstream.h"

#include <QFile>
#include <QJsonArray>
#include <algorithm>
#include <memory>

namespace ctl {

namespace {

struct DecodeArgs
{
    QStringList files;
    kr508::ChannelMap map;
    // Only a map named for it audits: an audit asked for by the environment alone would
    // change what a plain decode reports.
    bool audit = false;
    bool codes = false; // each frame's 256 codes kept in the output
    bool json = false;
};

// The output is bytes already: it goes out in whole blocks, past the text stream's encoder.
void writeBytes(QTextStream *stream, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (QIODevice *device = stream->device()) {
        *stream << Qt::flush;
        device->write(bytes);
    } else {
        *stream << QString::fromUtf8(bytes);
    }
}

// The channel map followed through one file: each good voltage frame against its limits and
// the step from the previous good frame.
struct Audit
{
    const kr508::ChannelMap &map;
    kr508::Codes previous {};
    bool havePrevious = false;
    int frameNumber = 0;

    QVector<kr508::AuditFinding> check(const DecodedRecord &record)
    {
        if (record.kind == DecodedRecord::Kind::Frame)
            ++frameNumber;
        if (record.kind != DecodedRecord::Kind::Frame || !record.good()
            || record.type < kr508::kCommandZero || record.type > kr508::kCommandDifferent)
            return {};
        kr508::Codes frameCodes;
        std::copy(record.codes.begin(), record.codes.end(), frameCodes.begin());
        const QVector<kr508::AuditFinding> broken
            = kr508::auditFrame(record.type, frameCodes, havePrevious ? &previous : nullptr, map);
        previous = kr508::appliedBy(uint8_t(record.type), frameCodes);
        havePrevious = true;
        return broken;
    }
};

// One form of the records: the formatter of a block on its thread, and an audited record with
// what it broke.
class DecodeForm
{
public:
    virtual ~DecodeForm() = default;
    virtual RecordStream::Formatter formatter() const = 0;
    virtual void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &name, int frameNumber, QByteArray *out, QByteArray *err) const = 0;
};

class DecodeText : public DecodeForm
{
public:
    RecordStream::Formatter formatter() const override
    {
        return [](const DecodedRecord &r, QByteArray *out, QByteArray *err) {
            QByteArray *to = r.wellFormed() ? out : err;
            appendRecordText(*to, r);
            *to += '\n';
        };
    }
    void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &name, int frameNumber, QByteArray *out, QByteArray *err) const override
    {
        QByteArray *to = record.wellFormed() ? out : err;
        appendRecordText(*to, record);
        *to += '\n';
        for (const kr508::AuditFinding &f : broken) {
            *out += QStringLiteral("%1:%2: frame %3 (counter %4) breaks the channel map: %5\n")
                        .arg(name)
                        .arg(record.line)
                        .arg(frameNumber)
                        .arg(record.counter)
                        .arg(f.reason)
                        .toUtf8();
        }
    }
};

class DecodeJson : public DecodeForm
{
public:
    RecordStream::Formatter formatter() const override
    {
        return [](const DecodedRecord &r, QByteArray *out, QByteArray *) {
            appendRecordJson(*out, r);
            *out += '\n';
        };
    }
    void audited(const DecodedRecord &record, const QVector<kr508::AuditFinding> &broken,
        const QString &, int, QByteArray *out, QByteArray *) const override
    {
        QJsonObject object = recordToJsonObject(record);
        if (!broken.isEmpty()) {
            QJsonArray list;
            for (const kr508::AuditFinding &f : broken) {
                list.append(QJsonObject { { QStringLiteral("channel"), f.channel },
                    { QStringLiteral("value"), f.value }, { QStringLiteral("reason"), f.reason } });
            }
            object.insert(QStringLiteral("audit"), list);
        }
        *out += jsonLine(object);
        *out += '\n';
    }
};

bool openRecording(QFile &file, const QString &name, QString *error)
{
    if (name == QLatin1String("-")) {
        const bool opened = file.open(stdin, QIODevice::ReadOnly);
        *error = file.errorString();
        return opened;
    }
    return platform::openForReading(file, name, error);
}

// The file being decoded. The last one stays open, its mapping with it, until the next file is
// done or the process exits: taking down the pages of a gigabyte mapped costs some hundredths of a
// second after the last line is written, which the exit does anyway.
struct RecordingFile
{
    std::unique_ptr<QFile> file = std::make_unique<QFile>();
    ~RecordingFile()
    {
        static QFile *last = nullptr; // reachable to the end: no leak
        delete last;
        last = file.release();
    }
};

// One file's records through the form; false when a line was not well-formed, a check failed,
// the channel map was broken or the file could not be read to its end.
bool decodeFile(Console &c, const QString &command, const DecodeArgs &a, const QString &name,
    const DecodeForm &form, int *findings)
{
    RecordingFile recording;
    QFile &file = *recording.file;
    QString error;
    if (!openRecording(file, name, &error)) {
        fail(c, command, QStringLiteral("%1: %2").arg(name, error), 0);
        return false;
    }
    // The name as every record shows it: its controls and bytes that are not text escaped.
    RecordDecoder decoder(withControlsEscaped(name), a.codes || a.audit);
    // The journal beside the file gives millisecond times, the frames never written and
    // the openings that share the file.
    if (name != QLatin1String("-"))
        decoder.attachJournal(kr508::journalNameFor(name));
    // Without an audit every block is formatted on its own thread; the audit follows the
    // codes from frame to frame, so it takes the records here, in order.
    const auto stream = RecordStream::overFile(
        std::move(decoder), file,
        [&file](char *buffer, qint64 max) { return file.read(buffer, max); }, a.audit,
        a.audit ? RecordStream::Formatter() : form.formatter());
    bool good = true;
    Audit audit { a.map };
    RecordBlock block;
    while (stream->next(&block)) {
        good = good && block.allGood;
        QByteArray out = std::move(block.out);
        QByteArray err = std::move(block.err);
        for (DecodedRecord &record : block.records) {
            const QVector<kr508::AuditFinding> broken = audit.check(record);
            *findings += broken.size();
            good = good && broken.isEmpty();
            if (!a.codes)
                record.codes.clear();
            form.audited(record, broken, name, audit.frameNumber, &out, &err);
        }
        writeBytes(c.out, out);
        writeBytes(c.err, err);
    }
    if (stream->readFailed() || stream->cutShort()) {
        const QString why = stream->cutShort() ? stream->cutShortText() : file.errorString();
        fail(c, command, QStringLiteral("%1: %2").arg(name, why), 0);
        return false;
    }
    return good;
}

} // namespace

int cmdDecode(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addOption(p, "codes", QStringLiteral("add each frame's 256 codes"));
    addChannelsOption(p);
    p.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("recording files; - for standard input"));
    const int parsed = cl.parse(QStringLiteral("[options] FILE..."),
        QStringLiteral("Reads recording files back: every line's time, direction, frame type, "
                       "selectors, counter, mode byte and checks; counter gaps; register replies "
                       "decoded. Exit status 0 only when every line was well-formed and every "
                       "check held.\nWith --channels, every voltage frame is also checked "
                       "against the map: limits, and steps from the previous good frame of the "
                       "same file; each frame and channel that breaks it is named."));
    if (parsed >= 0)
        return parsed;
    DecodeArgs a;
    a.files = p.positionalArguments();
    if (a.files.isEmpty())
        return cl.fail(QStringLiteral("no file named"), kExitUsage);
    QString reason;
    a.audit = p.isSet(QStringLiteral("channels"));
    if (a.audit && !takeChannelMap(p, &a.map, &reason))
        return cl.fail(reason, kExitUsage);
    a.json = cl.json();
    a.codes = p.isSet(QStringLiteral("codes"));

    const DecodeText text;
    const DecodeJson json;
    const DecodeForm &form = a.json ? static_cast<const DecodeForm &>(json) : text;
    int status = kExitOk;
    int findings = 0;
    for (const QString &name : qAsConst(a.files)) {
        if (!decodeFile(c, cl.name(), a, name, form, &findings))
            status = kExitFailure;
    }
    *c.out << Qt::flush;
    if (a.audit && findings > 0 && !a.json)
        *c.err << cl.name() << ": " << findings << " breach" << (findings == 1 ? "" : "es")
               << " of the channel map " << a.map.source() << '\n';
    return status;
}

} // namespace ctl
