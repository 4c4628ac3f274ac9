/*
 * Derives a journal's file name from its recording's and turns times into the text a journal
 * carries.
 */
#include "journalformat.h"

#include <QLatin1String>
#include <QLocale>

namespace kr508 {

namespace {

const QLatin1String kSuffix(".txt");

} // namespace

QString journalNameFor(const QString &recordFile)
{
    QString base = recordFile;
    // Case matters here: "A.TXT" becomes "A.TXT.jsonl".
    if (base.endsWith(kSuffix))
        base.chop(kSuffix.size());
    return base + QStringLiteral(".jsonl");
}

QString journalTime(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace kr508
