// A board for the command table's tests: it holds what it was sent and lists every call, so a
// row can say which frames a line would have caused.
#ifndef REMOTE_FAKEBOARD_H
#define REMOTE_FAKEBOARD_H

#include "board.h"

#include <QMap>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <functional>

// Lists calls as short texts and keeps the codes of the last send that succeeded. The methods that
// return a Fault or a Reading add to calls, as does stopRamp(); plain queries such as heldCodes()
// and codeForVolts() do not. The voltage sends and the recall of a known preset end in sent(),
// which runs whileSending, takes failNext and only then updates held. The other calls go straight
// to take() and leave held alone.
class FakeBoard : public kr508::remote::Board
{
public:
    QStringList calls;
    kr508::remote::Codes held {};
    bool calibrated = false; // volts = code * 0.01 on every channel, 0 to 10.23 V
    kr508::Fault failNext; // the next send or read fails with this
    // Runs inside each voltage send, as a ramp's wait runs the event loop between its frames.
    std::function<void()> whileSending;
    // The register reply of the worked decode.
    QByteArray reply = QByteArray::fromHex("12834567A9E700");

    QString identity() const override { return QStringLiteral("fake://0"); }
    kr508::remote::Codes heldCodes() const override { return held; }

    kr508::Fault sendCodes(const kr508::remote::Codes &codes) override
    {
        // Compared with held before sent() replaces it, so the text names only the channels that
        // change, counted from 1: index 2 going from 0 to 77 gives "codes 3=77". A send that
        // changes nothing is still listed, as "codes " with nothing after it.
        QStringList changed;
        for (int i = 0; i < 256; ++i) {
            if (codes[i] != held[i])
                changed << QStringLiteral("%1=%2").arg(i + 1).arg(codes[i]);
        }
        calls << QStringLiteral("codes ") + changed.join(QLatin1Char(' '));
        return sent(codes);
    }
    kr508::Fault sendSameValue(int code) override
    {
        calls << QStringLiteral("same %1").arg(code);
        kr508::remote::Codes c;
        c.fill(code);
        return sent(c);
    }
    kr508::Fault sendZero() override
    {
        calls << QStringLiteral("zero");
        return sent({});
    }
    kr508::Fault configureRegisters(const icd::RegConfig &c) override
    {
        // The five flags are run together as digits: DAC 2, channel 3 with only enTadc and
        // trigTadc set begins "config 2 3 10001".
        calls << QStringLiteral("config %1 %2 %3%4%5%6%7 %8 %9")
                     .arg(c.dacNumber)
                     .arg(c.channel)
                     .arg(int(c.enTadc))
                     .arg(int(c.fbkEn))
                     .arg(int(c.tempTestEn))
                     .arg(int(c.testTadc))
                     .arg(int(c.trigTadc))
                     .arg(c.icon18)
                     .arg(c.nClkDiv18);
        return take();
    }
    kr508::remote::Reading readRegisters(int dac) override
    {
        calls << QStringLiteral("read %1").arg(dac);
        kr508::remote::Reading r;
        // A pending fault is taken first; the reply and its decoded fields are filled in only
        // without one.
        r.fault = take();
        if (!r.fault) {
            r.reply = reply;
            icd::decodeRegisterReply(reply, &r.fields);
        }
        return r;
    }
    void stopRamp() override { calls << QStringLiteral("stop"); }
    // Presets by name; "slot1" holds channel 1 at 100.
    QMap<QString, kr508::remote::Codes> presets { { QStringLiteral("slot1"), slotOne() } };
    kr508::Fault savePreset(const QString &name) override
    {
        calls << QStringLiteral("save ") + name;
        presets.insert(name, held);
        return take();
    }
    kr508::Fault recallPreset(const QString &name) override
    {
        calls << QStringLiteral("recall ") + name;
        // An unknown name is refused before take(), so a pending failNext stays for the next call.
        if (!presets.contains(name))
            return { kr508::Fault::Kind::Refused, name + QStringLiteral(": no such preset") };
        return sent(presets.value(name));
    }
    QStringList presetNames() const override { return presets.keys(); }
    kr508::Fault diffPreset(const QString &name, PresetDifference *out) override
    {
        calls << QStringLiteral("diff ") + name;
        if (!presets.contains(name))
            return { kr508::Fault::Kind::Refused, name + QStringLiteral(": no such preset") };
        const kr508::remote::Codes to = presets.value(name);
        for (int i = 0; i < 256; ++i) {
            if (to[i] != held[i]) {
                // Adds to what out already holds, so the caller passes a fresh one. With held all
                // zero, "slot1" gives 1 channel, a largest step of 100 and 1 frame.
                ++out->channels;
                out->largestStep = std::max(out->largestStep, std::abs(to[i] - held[i]));
            }
        }
        // One frame a change, as under a map without steps.
        out->frames = out->channels > 0 ? 1 : 0;
        return take();
    }

    Volts codeForVolts(int, double volts, int *code, QString *why) const override
    {
        if (!calibrated) {
            *why = QStringLiteral("no calibration");
            return Volts::NoCalibration;
        }
        if (volts < 0 || volts > 10.23) {
            *why = QStringLiteral("outside 0 to 10.23 V");
            return Volts::OutOfRange;
        }
        *code = static_cast<int>(volts * 100 + 0.5);
        return Volts::Ok;
    }
    Volts voltsForCode(int, int code, double *volts, QString *why) const override
    {
        if (!calibrated) {
            *why = QStringLiteral("no calibration");
            return Volts::NoCalibration;
        }
        *volts = code * 0.01;
        return Volts::Ok;
    }

private:
    static kr508::remote::Codes slotOne()
    {
        kr508::remote::Codes c {};
        c[0] = 100;
        return c;
    }
    kr508::Fault take()
    {
        // Cleared as it is handed out, so one failNext fails one call and the call after it
        // succeeds.
        const kr508::Fault f = failNext;
        failNext = {};
        return f;
    }
    kr508::Fault sent(const kr508::remote::Codes &codes)
    {
        // Runs before take(), so the callback can set failNext for the very send it is holding up.
        // Until it returns, held still has the old codes.
        if (whileSending)
            whileSending();
        const kr508::Fault f = take();
        if (!f)
            held = codes;
        return f;
    }
};

#endif
