// The instrument server's command table on any bytes a client may send, as a SCPI line and as a
// JSON line. Nothing crashes; a line with a byte outside printable ASCII changes nothing and
// queues -102; every code the board is sent lies in 0..1023; a SCPI reply is one line; a JSON
// reply is an object with the id and either a result list or an error with a standard code.
#include "commandtable.h"
#include "jsonlines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace kr508;

// Aborting makes libFuzzer keep the input that led here, and nothing after a failed check runs.
void fail(const char *what)
{
    std::fprintf(stderr, "remote line: %s\n", what);
    std::abort();
}

// Called from sendCodes, which sendSameValue and recallPreset also go through: 0 and 1023 pass, -1
// and 1024 abort.
void checkCodes(const remote::Codes &codes)
{
    for (const int c : codes) {
        if (c < 0 || c > 1023)
            fail("a code outside 0..1023 reached the board");
    }
}

// A board with no hardware behind it: it aborts on a code, register configuration or DAC number
// out of range, and otherwise answers with success or a fixed refusal, so both outcomes run
// through the command table.
class Board : public remote::Board
{
public:
    // Only zero or not zero matters: a SCPI line refused for its bytes must leave this at 0.
    // Refused presets count too, and recalling slot1 adds 2, one in recallPreset and one in
    // sendCodes.
    int calls = 0;
    remote::Codes held {};

    QString identity() const override { return QStringLiteral("fuzz"); }
    remote::Codes heldCodes() const override { return held; }
    Fault sendCodes(const remote::Codes &codes) override
    {
        checkCodes(codes);
        ++calls;
        held = codes;
        return {};
    }
    Fault sendSameValue(int code) override
    {
        // Goes through sendCodes, so the range check, the count and the held codes are kept in one
        // place.
        remote::Codes c;
        c.fill(code);
        return sendCodes(c);
    }
    Fault sendZero() override
    {
        ++calls;
        held.fill(0);
        return {};
    }
    Fault configureRegisters(const icd::RegConfig &config) override
    {
        if (!icd::isValid(config))
            fail("a register configuration out of range reached the board");
        ++calls;
        return {};
    }
    remote::Reading readRegisters(int dac) override
    {
        if (dac < 1 || dac > 20)
            fail("a DAC outside 1..20 was read");
        ++calls;
        remote::Reading r;
        r.reply = QByteArray(7, '\0');
        return r;
    }
    void stopRamp() override { }
    // One preset, "slot1", so recalls and diffs reach the board as well as refusals.
    Fault savePreset(const QString &) override
    {
        ++calls;
        return Fault();
    }
    Fault recallPreset(const QString &name) override
    {
        ++calls;
        if (name != QLatin1String("slot1"))
            return { Fault::Kind::Refused, name + QStringLiteral(": no such preset") };
        return sendSameValue(100);
    }
    QStringList presetNames() const override { return { QStringLiteral("slot1") }; }
    Fault diffPreset(const QString &name, PresetDifference *out) override
    {
        ++calls;
        if (name != QLatin1String("slot1"))
            return { Fault::Kind::Refused, name + QStringLiteral(": no such preset") };
        out->channels = 256;
        out->frames = 1;
        return Fault();
    }
    Volts codeForVolts(int, double volts, int *code, QString *) const override
    {
        // One straight line for every channel, 0.01 V a code: 2.5 V gives 250, and voltsForCode
        // turns 250 back into 2.5. Out of range, *code is left as it was.
        if (volts < 0 || volts > 10.23)
            return Volts::OutOfRange;
        *code = int(volts * 100);
        return Volts::Ok;
    }
    Volts voltsForCode(int, int code, double *volts, QString *) const override
    {
        *volts = code * 0.01;
        return Volts::Ok;
    }
};

bool knownCode(int code)
{
    // The set is closed: an error code the table newly reports has to be added here, or the first
    // input that reaches it aborts.
    switch (code) {
    case -102:
    case -104:
    case -108:
    case -109:
    case -113:
    case -221:
    case -222:
    case -240:
    case -350:
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), int(size));
    // Made afresh for each input, so no held codes or counts carry over and a failing input fails
    // again on its own.
    Board board;
    remote::CommandTable table(board, QStringLiteral("fuzz"));

    remote::ClientState client;
    table.scpiLineArrived(line);
    const QByteArray reply = table.scpiLine(line, client);
    if (reply.contains('\n'))
        fail("a SCPI reply of more than one line");
    bool binary = false;
    for (int i = 0; i < line.size(); ++i) {
        const auto u = static_cast<unsigned char>(line.at(i));
        // A carriage return is let through only as the last byte: "A\r" is plain text, "A\rB" is
        // not. A tab passes anywhere.
        const bool lastCr = u == '\r' && i == line.size() - 1;
        if ((u < 0x20 && u != '\t' && !lastCr) || u > 0x7E)
            binary = true;
    }
    // This has to run before the JSON pass below, which shares the board and may raise calls. A
    // refused line's reply must be null, not merely empty.
    if (binary && (board.calls != 0 || client.errors.next().code != -102 || !reply.isNull()))
        fail("a line with a byte outside printable ASCII was not refused whole");
    // Takes the remaining errors off the queue; the bound of 64 ends the loop whatever count()
    // says.
    for (int i = 0; i < 64 && client.errors.count() > 0; ++i) {
        if (!knownCode(client.errors.next().code))
            fail("an error code outside the standard set");
    }

    // A client state of its own, so errors queued by the SCPI pass do not mix with the JSON pass.
    remote::ClientState json;
    const QByteArray out = remote::jsonLine(line, table, json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fail("a JSON reply that is no object");
    const QJsonObject o = doc.object();
    // The two contains() calls are equal when both members are there and when neither is, so one
    // comparison covers both cases.
    if (!o.contains(QStringLiteral("id"))
        || o.contains(QStringLiteral("result")) == o.contains(QStringLiteral("error")))
        fail("a JSON reply without its id, or with neither or both of result and error");
    // toInt() gives 0 for a missing or non-numeric code, and 0 is not in knownCode, so such an
    // error aborts too.
    if (o.contains(QStringLiteral("error"))
        && !knownCode(
            o.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt()))
        fail("a JSON error code outside the standard set");
    if (o.contains(QStringLiteral("result")) && !o.value(QStringLiteral("result")).isArray())
        fail("a JSON result that is no list");
    return 0;
}
