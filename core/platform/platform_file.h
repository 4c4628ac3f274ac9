#ifndef PLATFORM_FILE_H
#define PLATFORM_FILE_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>

namespace platform {

// File names are bytes on Linux, in any encoding or none. A name whose bytes are not the
// locale's text keeps each byte that does not decode as U+DC00 + the byte (a lone surrogate,
// as Python's os.fsdecode does), so it comes back to the same bytes here; withControlsEscaped
// shows such a byte as \xHH.
QString nameFromSystem(const QByteArray &bytes);
// The program's arguments so decoded (argv as given; on Windows, Qt's).
QStringList argumentsFromSystem(int argc, char **argv);

// A file name as the operating system's open takes it: UTF-8 on Windows, the locale's encoding
// elsewhere, as QFile would pass it; the bytes nameFromSystem kept, as they were.
std::string fileSystemName(const QString &name);

// Opens the file of that name for reading, also one whose name holds bytes nameFromSystem
// kept (which QFile alone would not find). False with the system's reason in *error.
bool openForReading(QFile &file, const QString &name, QString *error);

} // namespace platform

#endif
