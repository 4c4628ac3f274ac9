/*
 * Keeps one process-wide program name in a function-local static; a name set explicitly comes
 * first, then the application's, then a fixed phrase, so a holder is named either way.
 */
#include "boardlock.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kr508 {

namespace {

QString &programName()
{
    static QString name;
    return name;
}

} // namespace

void BoardLock::setProgram(const QString &name)
{
    programName() = name;
}

QString BoardLock::program()
{
    if (!programName().isEmpty())
        return programName();
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return QStringLiteral("another program");
}

} // namespace kr508
