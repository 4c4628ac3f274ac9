/*
 * Writes the decoded register fields out twice, as one run of text on a debug stream and as an
 * HTML table in a label's tooltip. Both walk the list from icd::registerFields and share valueText
 * for binary fields.
 */
#include "registerview.h"

#include <QDebug>
#include <QLabel>

namespace RegisterView {

QString valueText(const icd::RegisterField &field)
{
    // Padded with zeros to the field's width: value 5 with binaryDigits 4 gives "0101".
    if (field.binaryDigits > 0)
        return QStringLiteral("%1").arg(field.value, field.binaryDigits, 2, QLatin1Char('0'));
    return QString::number(field.value);
}

void logFields(QDebug debug, const ParsedData &fields)
{
    // The comma leads each label but the first, so none trails the last field.
    bool first = true;
    for (const icd::RegisterField &field : icd::registerFields(fields)) {
        const QString label
            = QLatin1String(first ? "" : ",") + QLatin1String(field.name) + QLatin1Char(':');
        debug.noquote() << label;
        if (field.binaryDigits > 0)
            debug.quote() << valueText(field);
        else
            debug << field.value;
        first = false;
    }
}

void showFields(QLabel *label, const QByteArray &reply, const ParsedData &fields)
{
    QString html = QStringLiteral("<table>");
    // This row only goes on top; the fields are listed below it even then.
    if (reply.size() < icd::kRegReplySize) {
        html += QStringLiteral("<tr><td colspan=2><b>%1</b></td></tr>")
                    .arg(QCoreApplication::translate("MainWindow", "回复只有 %1 字节, 未能解码")
                             .arg(reply.size()));
    }
    for (const icd::RegisterField &field : icd::registerFields(fields)) {
        html += QStringLiteral("<tr><td>%1</td><td align=right>%2</td></tr>")
                    .arg(QLatin1String(field.name), valueText(field));
    }
    html += QStringLiteral("</table>");
    label->setToolTip(html);
}

} // namespace RegisterView
