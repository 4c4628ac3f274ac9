// What the driver tests expect of a bridge on the stand-in, whichever driver asks.
#ifndef TESTS_DRIVERS_BRIDGEEXPECT_H
#define TESTS_DRIVERS_BRIDGEEXPECT_H

#include "ch347.h"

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
    QByteArray frame(340, '\0');
    const unsigned char head[]
        = { 0x9F, 0xE4, 0x01, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xD9, 0x00 };
    for (int i = 0; i < int(sizeof head); ++i)
        frame[i] = char(head[i]);
    frame[337] = char(0xD5);
    frame[338] = char(0x80);
    frame[339] = char(0x07);
    return frame;
}

#endif
