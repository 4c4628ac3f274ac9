// ICD_parseRegisterData on any byte string: never crashes, and every field is what the register
// layout gives (decoded here bit by bit), all zero for a reply shorter than seven bytes.
#include "app_icd.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

// Created once in LLVMFuzzerInitialize and shared by all inputs.
APP_Icd *service = nullptr;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// Takes bits high down to low of one byte, both ends included: bits(r, 5, 6, 5) shifts by 5 and
// masks with 3, so 0x60 gives 3. The caller must make sure the byte exists.
unsigned bits(const QByteArray &r, int byte, int high, int low)
{
    const unsigned value = static_cast<uint8_t>(r[byte]);
    return (value >> low) & ((1u << (high - low + 1)) - 1u);
}

void check(const char *field, unsigned expected, unsigned actual)
{
    if (expected == actual)
        return;
    std::fprintf(stderr, "register reply: %s: expected %u, got %u\n", field, expected, actual);
    std::abort();
}

} // namespace

// The fuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The short-reply warning would flood the fuzzer's output.
    qInstallMessageHandler(dropMessage);
    service = new APP_Icd;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), int(size));
    const ParsedData d = service->ICD_parseRegisterData(reply);

    // For a reply under seven bytes this stays as constructed and is itself the expected result.
    ParsedData e;
    // Seven bytes are required although the fields come from bytes 0 to 5 only.
    if (reply.size() >= 7) {
        e.EN_TADC = uint8_t(bits(reply, 5, 7, 7));
        e.N_CLKDIV18 = uint8_t(bits(reply, 5, 6, 5));
        e.VCON = uint8_t(bits(reply, 5, 3, 2));
        // Nine bits, the top one from byte 5: 0x02 there with 0x10 in byte 3 gives 272.
        e.CH_TEST = uint16_t((bits(reply, 5, 1, 1) << 8) | bits(reply, 3, 7, 0));
        e.FBK_EN = uint8_t(bits(reply, 5, 0, 0));
        e.TEMPTEST_EN = uint8_t(bits(reply, 4, 7, 7));
        e.TRIG_TADC = uint8_t(bits(reply, 4, 6, 6));
        e.TEST_TADC = uint8_t(bits(reply, 4, 5, 5));
        e.ICON18 = uint8_t(bits(reply, 4, 3, 0));
        // Byte 1 serves three fields. With 0x8D, ADC_OUT gets top bits 01, EOC is 1 and D_FB gets
        // top bits 11.
        e.ADC_OUT = uint16_t((bits(reply, 1, 1, 0) << 8) | bits(reply, 2, 7, 0));
        e.EOC = uint8_t(bits(reply, 1, 7, 7));
        e.D_FB = uint16_t((bits(reply, 1, 3, 2) << 8) | bits(reply, 0, 7, 0));
    }
    check("EN_TADC", e.EN_TADC, d.EN_TADC);
    check("N_CLKDIV18", e.N_CLKDIV18, d.N_CLKDIV18);
    check("VCON", e.VCON, d.VCON);
    check("CH_TEST", e.CH_TEST, d.CH_TEST);
    check("FBK_EN", e.FBK_EN, d.FBK_EN);
    check("TEMPTEST_EN", e.TEMPTEST_EN, d.TEMPTEST_EN);
    check("TRIG_TADC", e.TRIG_TADC, d.TRIG_TADC);
    check("TEST_TADC", e.TEST_TADC, d.TEST_TADC);
    check("ICON18", e.ICON18, d.ICON18);
    check("ADC_OUT", e.ADC_OUT, d.ADC_OUT);
    check("EOC", e.EOC, d.EOC);
    check("D_FB", e.D_FB, d.D_FB);
    return 0;
}
