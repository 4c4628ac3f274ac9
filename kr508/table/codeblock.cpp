/*
 * Turns clipboard text into a rectangle of codes and back. Reading counts separators to refuse an
 * oversized block, then splits the text and passes each value through codeFromText(), stopping at
 * the first failure. The codes are handed over only once the last value has passed, so a failed
 * read carries no partial table.
 */
#include "codeblock.h"

#include <QStringList>

namespace {
constexpr int kMaxCode = 1023;
}

bool codeFromText(const QString &text, int *code)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // A failed conversion covers empty text and numbers too large for an int.
    if (!ok || value < 0 || value > kMaxCode)
        return false;
    *code = value;
    return true;
}

CodeBlockRead readCodeBlock(const QString &text, int maxRows, int maxColumns)
{
    CodeBlockRead read;
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only one final line break is dropped: "5\n\n" still has a second row, whose empty value is
    // then refused.
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    if (body.isEmpty())
        return read;

    // The size comes from counting separators, before anything is split or reserved.
    const int firstEnd = body.indexOf(QLatin1Char('\n'));
    // Separators are one fewer than what they separate: "1\t2\n3\t4" has one line break, so 2
    // rows, and one tab in its first line, so 2 columns.
    const int rows = body.count(QLatin1Char('\n')) + 1;
    const int columns
        = QStringRef(&body, 0, firstEnd < 0 ? body.size() : firstEnd).count(QLatin1Char('\t')) + 1;
    if (rows > maxRows || columns > maxColumns) {
        read.failure = CodeBlockRead::Failure::TooLarge;
        read.block.rows = rows;
        read.block.columns = columns;
        return read;
    }

    const QStringList lines = body.split(QLatin1Char('\n'));
    CodeBlock block;
    block.rows = lines.size();
    for (int row = 0; row < lines.size(); ++row) {
        const QStringList values = lines.at(row).split(QLatin1Char('\t'));
        if (row == 0) {
            block.columns = values.size();
            block.codes.reserve(block.rows * block.columns);
        } else if (values.size() != block.columns) {
            read.failure = CodeBlockRead::Failure::Ragged;
            // Only the expected width goes out, to be set against the count found in this row.
            read.block.columns = block.columns;
            read.row = row;
            read.found = values.size();
            return read;
        }
        for (int column = 0; column < values.size(); ++column) {
            int code = 0;
            if (!codeFromText(values.at(column), &code)) {
                read.failure = CodeBlockRead::Failure::BadValue;
                read.row = row;
                read.column = column;
                read.text = values.at(column);
                return read;
            }
            block.codes << code;
        }
    }
    read.failure = CodeBlockRead::Failure::None;
    read.block = block;
    return read;
}

QString writeCodeBlock(const CodeBlock &block)
{
    QString text;
    for (int row = 0; row < block.rows; ++row) {
        for (int column = 0; column < block.columns; ++column) {
            if (column > 0)
                text += QLatin1Char('\t');
            text += QString::number(block.at(row, column));
        }
        text += QLatin1Char('\n');
    }
    return text;
}
