/*
 * Turns a line of JSON text into a Command for the table, and the table's Outcome into one compact
 * reply line. jsonLineArrived() runs first, when a line is received, and passes on only the header
 * so that a stop can act early; jsonLine() parses the same line again when its turn comes. Both
 * keep nothing between calls: the client's state is handed through to the table.
 */
#include "jsonlines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace kr508::remote {

namespace {

QByteArray errorReply(const QJsonValue &id, const Error &error)
{
    QJsonObject e { { QStringLiteral("code"), error.code },
        { QStringLiteral("message"), error.message() } };
    const QJsonObject reply { { QStringLiteral("id"), id }, { QStringLiteral("error"), e } };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// A parameter as the SCPI text the table reads; arrays are flattened one level, so a 16 x 16
// table may come as rows.
bool takeParam(const QJsonValue &v, bool nested, QStringList *out, Error *error)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A whole number is written without point or exponent, so 512.0 becomes "512". The bound
        // lies under 2^53, where a double still holds whole numbers exactly and the cast cannot
        // overflow. Other values get 17 digits, enough to read the same double back.
        if (d == std::floor(d) && std::fabs(d) < 9.0e15)
            *out << QString::number(static_cast<long long>(d));
        else
            *out << QString::number(d, 'g', 17);
        return true;
    }
    if (v.isString()) {
        *out << v.toString();
        return true;
    }
    if (v.isArray() && !nested) {
        // [[1,2],[3,4]] adds 1, 2, 3, 4 in that order. An array inside a row is refused, because
        // nested is true there.
        for (const QJsonValue &item : v.toArray()) {
            if (!takeParam(item, true, out, error))
                return false;
        }
        return true;
    }
    *error = Error { kDataTypeError, QStringLiteral("a parameter is a number or a text") };
    return false;
}

} // namespace

void jsonLineArrived(const QByteArray &line, CommandTable &table)
{
    // Text that does not parse gives an empty object, so "command" is undefined and the line is
    // passed over here; jsonLine() reports the error later.
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    const QJsonValue command = doc.object().value(QStringLiteral("command"));
    if (!command.isString())
        return;
    Command c;
    c.header = command.toString().trimmed();
    table.commandArrived(c);
}

QByteArray jsonLine(const QByteArray &line, CommandTable &table, ClientState &client)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return errorReply(
            QJsonValue::Null, Error { kSyntaxError, QStringLiteral("not a JSON object") });
    const QJsonObject request = doc.object();
    const QJsonValue id = request.value(QStringLiteral("id"));
    // An undefined value put into a QJsonObject leaves its key out, so a missing id is turned into
    // null to keep "id" in the reply.
    const QJsonValue replyId = id.isUndefined() ? QJsonValue(QJsonValue::Null) : id;

    const QJsonValue command = request.value(QStringLiteral("command"));
    if (!command.isString())
        return errorReply(replyId, Error { kSyntaxError, QStringLiteral("no \"command\" text") });
    Command c;
    c.header = command.toString().trimmed();
    // The header alone: parameters come in "params", and one object is one command.
    for (const QChar ch : c.header) {
        if (ch.unicode() <= 0x20 || ch.unicode() > 0x7E || ch == QLatin1Char(';')) {
            return errorReply(replyId,
                Error { kSyntaxError,
                    QStringLiteral("\"command\" is one header, without blanks or ';'") });
        }
    }
    const QJsonValue params = request.value(QStringLiteral("params"));
    Error error;
    if (params.isArray()) {
        for (const QJsonValue &p : params.toArray()) {
            if (!takeParam(p, false, &c.params, &error))
                return errorReply(replyId, error);
        }
    } else if (!params.isUndefined() && !params.isNull()) {
        return errorReply(replyId, Error { kSyntaxError, QStringLiteral("\"params\" is a list") });
    }

    const Outcome o = table.run(c, client);
    // The error goes into this reply and is not pushed to client.errors here.
    if (!o.error.ok())
        return errorReply(replyId, o.error);
    QJsonArray result;
    for (const Value &v : o.values)
        result.append(QJsonValue::fromVariant(v.value));
    const QJsonObject reply { { QStringLiteral("id"), replyId },
        { QStringLiteral("result"), result } };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace kr508::remote
