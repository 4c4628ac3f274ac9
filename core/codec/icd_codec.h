// The ICD protocol as pure functions and named values: frame layout, frame types, the voltage
// panel's command and group vocabulary, register configuration bytes, the register reply, the
// checks and the 10-bit packing. No device, no file, no widget: bytes and values in, bytes and
// values out. The command service, the window, kr508ctl, the recording decoder and the Python
// module all take the protocol from here, so it is written down once.
#ifndef ICD_CODEC_H
#define ICD_CODEC_H

#include "wire.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstddef>
#include <cstdint>

// The decoded register reply (REG7 first). All zero when the reply was too short.
struct ParsedData
{
    uint8_t EN_TADC = 0;
    uint8_t N_CLKDIV18 = 0;
    uint8_t VCON = 0;
    uint16_t CH_TEST = 0;
    uint8_t FBK_EN = 0;
    uint8_t TEMPTEST_EN = 0;
    uint8_t TRIG_TADC = 0;
    uint8_t TEST_TADC = 0;
    uint8_t ICON18 = 0;
    uint16_t ADC_OUT = 0;
    uint8_t EOC = 0;
    uint16_t D_FB = 0;
};

namespace icd {

// ---- The frame: 340 bytes, offsets from the first byte sent (the layout is wire's).
inline constexpr int kFrameSize = int(wire::frame::kSize);
inline constexpr int kParaSize = int(wire::kParamsSize);
inline constexpr int kDacDataSize = int(wire::kPackedSize);
inline constexpr int kRows = 16;
inline constexpr int kColumns = 16;
inline constexpr int kChannels = int(wire::kChannels);
inline constexpr int kMaxCode = int(wire::kMaxCode);
inline constexpr int kCodeBits = int(wire::kCodeBits);
static_assert(kRows * kColumns == kChannels, "the table holds every channel");

inline constexpr uint8_t kHeader0 = wire::kHeader0;
inline constexpr uint8_t kHeader1 = wire::kHeader1;
inline constexpr int kTypeOffset = int(wire::kCommandOffset);
inline constexpr int kParaOffset = int(wire::kParamsOffset);
inline constexpr int kCounterOffset = int(wire::kCounterOffset);
inline constexpr int kHeaderSumOffset = int(wire::kHeaderSumOffset);
inline constexpr int kModeOffset = int(wire::frame::kModeOffset);
inline constexpr int kDacDataOffset = int(wire::frame::kDataOffset);
inline constexpr int kCrcOffset = int(wire::frame::kCrcOffset);
inline constexpr int kFrameSumOffset = int(wire::frame::kSumOffset);
// The byte sums take the index of the last byte they cover.
inline constexpr int kHeaderSumLastIndex = kHeaderSumOffset - 1;
inline constexpr int kFrameSumLastIndex = kFrameSumOffset - 1;

// ---- Frame types.
inline constexpr uint8_t kTypeZeroParams = 1; // "参数归零"
inline constexpr uint8_t kTypeSameValue = 2; // "同值配置"
inline constexpr uint8_t kTypeDifferentValue = 3; // "异值配置"
inline constexpr uint8_t kTypeRegConfig = 4;
inline constexpr uint8_t kTypeRegRead = 5;
// The largest voltage command; 0 is accepted too and sent as a frame of type 0.
inline constexpr uint8_t kMaxCommand = kTypeDifferentValue;

// Mode byte of a frame of this type: type - 1 for the same- and different-value commands.
uint8_t modeByteFor(uint8_t type);
// A short English name of the frame type ("zero parameters", ..., "register read"); for an
// unknown type "type N".
QString frameTypeName(int type);

// ---- The voltage panel: command list position k sends command (frame type) k + 1.
QStringList commandItemTexts(); // "参数归零", "同值配置", "异值配置"
inline constexpr int kSameValueCommandIndex = 1;
inline uint8_t commandForIndex(int index)
{
    return static_cast<uint8_t>(index + 1);
}

// ---- Groups and their selectors.
// "All DACs", as group and as subgroup selector; also the largest selector accepted.
inline constexpr uint8_t kSelectAll = wire::kSelectAll;
inline constexpr uint8_t kGroupAB = 1;
inline constexpr uint8_t kGroupOpa = 2;
inline constexpr uint8_t kGroupSingle = 3;
inline constexpr uint8_t kMaxDacNumber = 20;

// The group list of the voltage panel: "所有DAC", "A/B分组", "OPA分组", "单个DAC".
QStringList groupItemTexts();
// Group list position -> the names of its subgroups, in order.
QMap<int, QStringList> groupMap();

struct Selectors
{
    uint8_t group = kSelectAll;
    uint8_t subGroup = kSelectAll;
};
// The selectors the voltage panel sends for its group and subgroup list positions: group 0 is
// 0xAA, others their position; the subgroup is its 1-based position, except that the only
// subgroup of group 0xAA is 0xAA too. Any positions give bytes; the service range-checks them.
Selectors selectorsFor(int groupIndex, int subIndex);
// The group list position whose selector this is, -1 for none.
int groupIndexOf(uint8_t groupSelector);
// Names of selectors as the panel lists them; empty when no item has this selector.
QString groupName(uint8_t groupSelector);
QString subGroupName(uint8_t groupSelector, uint8_t subGroupSelector);
// The same in English, for the command line ("all DACs", "group A", "OPA group 2", "DAC 7").
QString groupEnglishName(uint8_t groupSelector);
QString subGroupEnglishName(uint8_t groupSelector, uint8_t subGroupSelector);

// ---- Register configuration (frame type 4, parameter bytes p0..p3).
namespace reg {
inline constexpr uint8_t kDacNumberMask = 0x7F; // p0 bits 6..0
inline constexpr uint8_t kChannelBit8 = 0x80; // p0 bit 7: bit 8 of the channel number
inline constexpr uint8_t kEnTadc = 0x01; // p2 bit 0
inline constexpr uint8_t kFbkEn = 0x02; // p2 bit 1
inline constexpr uint8_t kTempTestEn = 0x04; // p2 bit 2
inline constexpr uint8_t kTestTadc = 0x08; // p2 bit 3
inline constexpr uint8_t kTrigTadc = 0x10; // p2 bit 4
inline constexpr int kIcon18Shift = 4; // p3 bits 7..4
inline constexpr uint8_t kIcon18Mask = 0x0F; //
inline constexpr uint8_t kNClkDiv18Mask = 0x03; // p3 bits 1..0
inline constexpr int kMaxChannel = kChannels; // channels 1..256
inline constexpr int kMaxIcon18 = kIcon18Mask; // "0000".."1111"
inline constexpr int kMaxNClkDiv18 = kNClkDiv18Mask; // "00".."11"
} // namespace reg

// What the register panel configures for one DAC.
struct RegConfig
{
    int dacNumber = 1; // 1..20
    int channel = 1; // 1..256
    bool enTadc = false;
    bool fbkEn = false;
    bool tempTestEn = false;
    bool testTadc = false;
    bool trigTadc = false;
    int icon18 = 0; // 0..15, the reference current code
    int nClkDiv18 = 0; // 0..3, the ADC clock prescaler code
};

// True when every field is in its range.
bool isValid(const RegConfig &config);
// The four parameter bytes p0..p3. Fields out of range keep only the bits their place holds.
std::array<uint8_t, 4> packRegConfig(const RegConfig &config);
// The reverse, for reading frames back.
RegConfig unpackRegConfig(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3);

// ---- The register reply: REG7 .. REG1, one byte each.
inline constexpr int kRegReplySize = 7;
// The board needs this long after a read request before its reply can be read.
inline constexpr unsigned kRegReplyWaitMs = 10;
// Fills *out from the first seven bytes. False, with *out all zero, for fewer than seven.
bool decodeRegisterReply(const QByteArray &reply, ParsedData *out);

// ---- The register reply's fields, listed once for every front end: the order the readback
// panel logs them in (CH_TEST, EN_TADC, FBK_EN, TEMPTEST_EN, TEST_TADC, TRIG_TADC, N_CLKDIV18,
// ICON18, VCON, EOC, ADC_OUT, D_FB), each with its width in the reply and, for those the
// register configuration sets, the configured value a reply reads back.
struct RegisterFieldSpec
{
    const char *name;
    int bits;
    bool binary; // shown as `bits` binary digits, else in decimal
    unsigned (*read)(const ParsedData &);
    unsigned (*configured)(const RegConfig &); // null: only a reply has it
};
inline constexpr std::size_t kRegisterFieldCount = 12;
inline constexpr std::array<RegisterFieldSpec, kRegisterFieldCount> kRegisterFields { {
    { "CH_TEST", 9, false, [](const ParsedData &d) -> unsigned { return d.CH_TEST; },
        [](const RegConfig &c) -> unsigned { return unsigned(c.channel); } },
    { "EN_TADC", 1, false, [](const ParsedData &d) -> unsigned { return d.EN_TADC; },
        [](const RegConfig &c) -> unsigned { return c.enTadc; } },
    { "FBK_EN", 1, false, [](const ParsedData &d) -> unsigned { return d.FBK_EN; },
        [](const RegConfig &c) -> unsigned { return c.fbkEn; } },
    { "TEMPTEST_EN", 1, false, [](const ParsedData &d) -> unsigned { return d.TEMPTEST_EN; },
        [](const RegConfig &c) -> unsigned { return c.tempTestEn; } },
    { "TEST_TADC", 1, false, [](const ParsedData &d) -> unsigned { return d.TEST_TADC; },
        [](const RegConfig &c) -> unsigned { return c.testTadc; } },
    { "TRIG_TADC", 1, false, [](const ParsedData &d) -> unsigned { return d.TRIG_TADC; },
        [](const RegConfig &c) -> unsigned { return c.trigTadc; } },
    { "N_CLKDIV18", 2, true, [](const ParsedData &d) -> unsigned { return d.N_CLKDIV18; },
        [](const RegConfig &c) -> unsigned { return unsigned(c.nClkDiv18); } },
    { "ICON18", 4, true, [](const ParsedData &d) -> unsigned { return d.ICON18; },
        [](const RegConfig &c) -> unsigned { return unsigned(c.icon18); } },
    { "VCON", 2, true, [](const ParsedData &d) -> unsigned { return d.VCON; }, nullptr },
    { "EOC", 1, false, [](const ParsedData &d) -> unsigned { return d.EOC; }, nullptr },
    { "ADC_OUT", 10, false, [](const ParsedData &d) -> unsigned { return d.ADC_OUT; }, nullptr },
    { "D_FB", 10, false, [](const ParsedData &d) -> unsigned { return d.D_FB; }, nullptr },
} };

namespace detail {
constexpr bool sameName(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}
} // namespace detail

// The position of a field in kRegisterFields. An unknown name is no constant, so an order of
// names written against the list fails to compile where a name is wrong.
constexpr std::size_t registerFieldIndex(const char *name)
{
    for (std::size_t i = 0; i < kRegisterFieldCount; ++i)
        if (detail::sameName(kRegisterFields[i].name, name))
            return i;
    throw "no such register field";
}

// True when order names every field of the list exactly once: a front end's own order of all
// the fields (a table's columns) is checked with it.
constexpr bool coversRegisterFields(const std::size_t *order, std::size_t size)
{
    if (size != kRegisterFieldCount)
        return false;
    std::array<int, kRegisterFieldCount> seen {};
    for (std::size_t i = 0; i < size; ++i)
        if (order[i] >= kRegisterFieldCount || seen[order[i]]++)
            return false;
    return true;
}
template <std::size_t N>
constexpr bool coversRegisterFields(const std::array<std::size_t, N> &order)
{
    return coversRegisterFields(order.data(), N);
}

// One field of ParsedData, for showing it: its name, its value, and for the three code fields
// the number of binary digits they are shown with (0: shown in decimal).
struct RegisterField
{
    const char *name;
    unsigned value;
    int binaryDigits;
};
// The twelve fields, in kRegisterFields' order.
std::array<RegisterField, kRegisterFieldCount> registerFields(const ParsedData &data);

// ---- Checks and packing, wire's (CRC_A: reflected 0x8408, start 0x6363, no final xor).
using wire::byteSum;
using wire::crc16;
using wire::unpackCodes;
// 256 codes, channel 1 first, packed 10 bits each, most significant bit first, into 320 bytes;
// only the low 10 bits of a code count.
inline void packCodes(const int32_t *codes, uint8_t *out)
{
    wire::packCodes(codes, wire::kChannels, out);
}

// The three checks of a 340-byte frame.
struct FrameChecks
{
    bool headerSum = false;
    bool crc = false;
    bool frameSum = false;
    bool allHold() const { return headerSum && crc && frameSum; }
};
FrameChecks checkFrame(const uint8_t *frame);

} // namespace icd

#endif
