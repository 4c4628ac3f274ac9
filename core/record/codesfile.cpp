#include "codesfile.h"

#include "controltext.h"
#include "icd_codec.h"

#include <QFile>
#include <QList>

namespace {

struct Row
{
    int line;
    QList<QByteArray> values;
};

// Separators: comma, semicolon or tab, each with optional blanks around it; or, on a line that
// has none of them, runs of blanks.
QList<QByteArray> splitValues(const QByteArray &line)
{
    QByteArray text = line;
    bool separated = false;
    for (char &c : text) {
        if (c == ',' || c == ';' || c == '\t') {
            c = ',';
            separated = true;
        }
    }
    QList<QByteArray> values;
    if (separated) {
        for (const QByteArray &part : text.split(','))
            values << part.trimmed();
    } else {
        for (const QByteArray &part : text.simplified().split(' '))
            values << part;
    }
    return values;
}

CodesFile::Result failure(const QString &name, int line, const QString &reason)
{
    CodesFile::Result r;
    r.error = QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(reason);
    return r;
}

CodesFile::Result tooLarge(const QString &name)
{
    return failure(name, 0,
        QStringLiteral("larger than %1 bytes (1 MiB), the most a codes file holds")
            .arg(CodesFile::kMaxBytes));
}

// An optional sign, then decimal digits: the number reader stops at the first other byte (a
// NUL among them), and "1<NUL>023" would be taken for 1.
bool isDecimal(const QByteArray &value)
{
    int i = value.startsWith('+') || value.startsWith('-') ? 1 : 0;
    if (i == value.size())
        return false;
    for (; i < value.size(); ++i) {
        if (value.at(i) < '0' || value.at(i) > '9')
            return false;
    }
    return true;
}

} // namespace

CodesFile::Result CodesFile::parse(const QByteArray &text, const QString &name)
{
    if (text.size() > kMaxBytes)
        return tooLarge(name);
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);

    QList<Row> rows;
    const QList<QByteArray> lines = body.split('\n');
    int lineNumber = 0;
    for (QByteArray line : lines) {
        ++lineNumber;
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed(); // also takes the '\r' of a CRLF line end
        if (line.isEmpty())
            continue;
        rows.append(Row { lineNumber, splitValues(line) });
    }
    // The last line a missing value is reported against.
    const int lastLine = qMax(1, lines.size() - (body.endsWith('\n') ? 1 : 0));

    if (rows.isEmpty())
        return failure(name, lastLine, QStringLiteral("no codes; expected 256"));

    // The first row decides the layout: one value a line, or rows of 16.
    const bool grid = rows.first().values.size() > 1;
    const int perRow = grid ? icd::kColumns : 1;
    const int rowCount = grid ? icd::kRows : icd::kChannels;

    Result result;
    result.codes.reserve(icd::kChannels);
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        if (r >= rowCount) {
            return failure(name, row.line,
                grid ? QStringLiteral("extra row; a grid has 16 rows")
                     : QStringLiteral("extra value; expected 256"));
        }
        if (row.values.size() != perRow) {
            return failure(name, row.line,
                grid ? QStringLiteral("%1 values; a row has 16").arg(row.values.size())
                     : QStringLiteral("%1 values; expected one a line").arg(row.values.size()));
        }
        for (int c = 0; c < row.values.size(); ++c) {
            const QByteArray &value = row.values.at(c);
            const QString where = grid ? QStringLiteral("column %1: ").arg(c + 1) : QString();
            if (value.isEmpty())
                return failure(name, row.line, where + QStringLiteral("empty value"));
            bool ok = false;
            const int code = isDecimal(value) ? value.toInt(&ok, 10) : 0;
            if (!ok) {
                // The whole value, NUL and all, its controls shown escaped.
                const QString shown
                    = withControlsEscaped(QString::fromUtf8(value.constData(), value.size()));
                return failure(
                    name, row.line, where + QStringLiteral("'%1' is not a number").arg(shown));
            }
            if (code < 0 || code > icd::kMaxCode) {
                return failure(
                    name, row.line, where + QStringLiteral("%1 is outside 0-1023").arg(code));
            }
            result.codes.append(code);
        }
    }
    if (rows.size() < rowCount) {
        return failure(name, lastLine,
            grid ? QStringLiteral("%1 rows; a grid has 16").arg(rows.size())
                 : QStringLiteral("%1 values; expected 256").arg(rows.size()));
    }
    result.ok = true;
    return result;
}

CodesFile::Result CodesFile::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(path, 0, file.errorString());
    // A regular file says its size; a device or a pipe (/dev/zero) is read one byte past the
    // limit at most. In pieces of about the file's size: a script reads its codes files line by
    // line, and a buffer of the limit each time would cost more than the reading.
    if (file.size() > kMaxBytes)
        return tooLarge(path);
    constexpr qint64 kPiece = 64 * 1024;
    const qint64 most = qint64(kMaxBytes) + 1;
    QByteArray text;
    while (text.size() < most) {
        const qint64 expected = file.size() - text.size();
        const QByteArray piece
            = file.read(qMin(most - text.size(), expected > 0 ? expected + 1 : kPiece));
        if (piece.isEmpty())
            break;
        text += piece;
    }
    if (file.error() != QFileDevice::NoError)
        return failure(path, 0, file.errorString());
    return parse(text, path);
}

QByteArray CodesFile::format(const QVector<int> &codes)
{
    QByteArray out;
    out.reserve(icd::kChannels * 5);
    for (int row = 0; row < icd::kRows; ++row) {
        for (int column = 0; column < icd::kColumns; ++column) {
            if (column > 0)
                out += ',';
            out += QByteArray::number(codes.value(row * icd::kColumns + column));
        }
        out += '\n';
    }
    return out;
}
