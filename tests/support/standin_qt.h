// standin.h for the Qt suites: bytes as a QByteArray.
#ifndef TESTS_SUPPORT_STANDIN_QT_H
#define TESTS_SUPPORT_STANDIN_QT_H

#include "standin.h"

#include <QByteArray>

namespace standin {

inline QByteArray toQByteArray(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

inline QByteArray uartBytes(int index = 0)
{
    return toQByteArray(written(Side::Uart, index));
}

} // namespace standin

#endif
