// What the driver tests expect of a bridge on the stand-in, whichever driver asks.
#ifndef TESTS_DRIVERS_BRIDGEEXPECT_H
#define TESTS_DRIVERS_BRIDGEEXPECT_H

#include "ch347.h"
#include "standin_qt.h"
#include "workedframes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The stand-in's texts for every bridge it plugs in.
inline const QString kIdentityLine
    = QStringLiteral("Manufacturer:KR508 stand-in Product:KR508 USB bridge (simulated).");

// What the bridge reports of itself, asked directly.
inline QString versionLine(int index)
{
    uint8_t dv = 0, dllv = 0, bcd = 0, ct = 0;
    CH347GetVersion(uint32_t(index), &dv, &dllv, &bcd, &ct);
    return QString::asprintf("Version: DV:%02x  DLLV:%02x BCD:%02x CT:%02x.", dv, dllv, bcd, ct);
}

// Worked example 1 of the ICD frame: zero-parameters command for all DACs, counter 1.
inline QByteArray zeroParametersFrame()
{
    return standin::toQByteArray(worked::icdZeroParameters());
}

#endif
