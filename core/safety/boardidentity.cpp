#include "boardidentity.h"

#include <QDir>
#include <QFileInfo>

namespace kr508 {

QString boardIdentity(const QString &location)
{
    if (location.isEmpty() || location.contains(QLatin1String("://")))
        return location;
#ifdef Q_OS_WIN
    QString name = location;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    return name.toUpper();
#else
    // Where the serial port layer looks for a name that is not a path.
    QString path = location;
    if (!path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("./"))
        && !path.startsWith(QLatin1String("../")))
        path = QStringLiteral("/dev/") + path;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
#endif
}

} // namespace kr508
