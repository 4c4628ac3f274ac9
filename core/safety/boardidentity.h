// What a board is, not how it was typed: the one name that keys its state record, its lock and
// everything that says "this board". A serial port is its device node (symbolic links such as
// /dev/serial/by-id/... and relative paths resolved; a bare name is under /dev/, as the serial
// port layer opens it); on Windows the port's name, upper-cased. A bridge is its device path
// ("sim://ch347/0" on the stand-in), a file's path resolved the same way.
#ifndef KR508_BOARDIDENTITY_H
#define KR508_BOARDIDENTITY_H

#include <QString>

namespace kr508 {

QString boardIdentity(const QString &location);

} // namespace kr508

#endif
