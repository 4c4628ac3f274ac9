// standin.h for the Qt suites: the bytes written as a QByteArray.
#ifndef TESTS_SUPPORT_STANDIN_QT_H
#define TESTS_SUPPORT_STANDIN_QT_H

#include "standin.h"

#include <QByteArray>

namespace standin {

inline QByteArray uartBytes(int index = 0)
{
    const Bytes bytes = written(Side::Uart, index);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace standin

#endif
