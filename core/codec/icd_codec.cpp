/*
 * Translates between list positions, register settings and the bytes of the ICD protocol, in both
 * directions. Selectors go out through selectorsFor and come back through groupIndexOf, on which
 * the Chinese and English name lookups rest. packRegConfig and unpackRegConfig mirror each other
 * bit for bit, while decodeRegisterReply fills a ParsedData that registerFields turns into rows
 * for display. The functions keep no state except text tables built on first use, so they can be
 * called in any order.
 */
#include "icd_codec.h"

#include <cstring>

namespace icd {

uint8_t modeByteFor(uint8_t type)
{
    // Type 2 gives mode 1 and type 3 gives mode 2; any other type, unknown ones included, gives 0.
    return (type == kTypeSameValue || type == kTypeDifferentValue) ? uint8_t(type - 1) : 0;
}

QString frameTypeName(int type)
{
    switch (type) {
    case kTypeZeroParams:
        return QStringLiteral("zero parameters");
    case kTypeSameValue:
        return QStringLiteral("same value");
    case kTypeDifferentValue:
        return QStringLiteral("different values");
    case kTypeRegConfig:
        return QStringLiteral("register configuration");
    case kTypeRegRead:
        return QStringLiteral("register read");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

// The lists are built once; callers get shared copies.
QStringList commandItemTexts()
{
    // The order is part of the protocol: the position plus one is the frame type sent, so a new
    // text in the middle would shift the commands after it.
    static const QStringList texts { QString::fromUtf8("参数归零"), QString::fromUtf8("同值配置"),
        QString::fromUtf8("异值配置") };
    return texts;
}

QStringList groupItemTexts()
{
    static const QStringList texts { QString::fromUtf8("所有DAC"), QString::fromUtf8("A/B分组"),
        QString::fromUtf8("OPA分组"), QString::fromUtf8("单个DAC") };
    return texts;
}

namespace {

QMap<int, QStringList> buildGroupMap()
{
    // DAC numbers start at 1 and list positions at 0, so DAC 7 sits at position 6.
    QStringList single;
    for (int n = 1; n <= kMaxDacNumber; ++n)
        single << QString::fromUtf8("编号%1").arg(n);

    // The keys must be exactly the values groupIndexOf returns for known selectors, because
    // subGroupName dereferences its find without testing for the end.
    QMap<int, QStringList> map;
    map.insert(0, QStringList { QString::fromUtf8("所有DAC") });
    map.insert(
        1, QStringList { QString::fromUtf8("A分组所有DAC"), QString::fromUtf8("B分组所有DAC") });
    map.insert(2,
        QStringList { QString::fromUtf8("OPA分组0"), QString::fromUtf8("OPA分组1"),
            QString::fromUtf8("OPA分组2"), QString::fromUtf8("OPA分组3"),
            QString::fromUtf8("OPA分组4") });
    map.insert(3, single);
    return map;
}

} // namespace

QMap<int, QStringList> groupMap()
{
    static const QMap<int, QStringList> map = buildGroupMap();
    return map;
}

Selectors selectorsFor(int groupIndex, int subIndex)
{
    Selectors s;
    // Positions 1 to 3 are already the selector values. Group 2 with subgroup position 3 gives
    // selectors 2 and 4, which subGroupName reads back as the fourth OPA name.
    s.group = groupIndex == 0 ? kSelectAll : static_cast<uint8_t>(groupIndex);
    // The one subgroup of "all DACs" is selected as a whole, not by position.
    s.subGroup = (subIndex == 0 && s.group == kSelectAll) ? kSelectAll
                                                          : static_cast<uint8_t>(subIndex + 1);
    return s;
}

int groupIndexOf(uint8_t groupSelector)
{
    switch (groupSelector) {
    case kSelectAll:
        return 0;
    case kGroupAB:
    case kGroupOpa:
    case kGroupSingle:
        return groupSelector;
    default:
        return -1;
    }
}

QString groupName(uint8_t groupSelector)
{
    const int index = groupIndexOf(groupSelector);
    return index < 0 ? QString() : groupItemTexts().at(index);
}

QString subGroupName(uint8_t groupSelector, uint8_t subGroupSelector)
{
    const int index = groupIndexOf(groupSelector);
    if (index < 0)
        return QString();
    static const QMap<int, QStringList> map = groupMap();
    const QStringList &names = *map.find(index);
    // Selector 0 becomes position -1 and fails the range test below, as does a number past the end
    // of the list, such as 21 for a single DAC.
    const int position
        = (index == 0) ? (subGroupSelector == kSelectAll ? 0 : -1) : int(subGroupSelector) - 1;
    return (position >= 0 && position < names.size()) ? names.at(position) : QString();
}

QString groupEnglishName(uint8_t groupSelector)
{
    static const char *const names[] = { "all DACs", "A/B groups", "OPA groups", "single DAC" };
    const int index = groupIndexOf(groupSelector);
    return index < 0 ? QString() : QString::fromLatin1(names[index]);
}

QString subGroupEnglishName(uint8_t groupSelector, uint8_t subGroupSelector)
{
    // Named where the panel has an item, as subGroupName says.
    if (subGroupName(groupSelector, subGroupSelector).isEmpty())
        return QString();
    // The name test above has already limited the subgroup to listed items, so in group 1 a
    // selector other than 1 can only be 2.
    switch (groupIndexOf(groupSelector)) {
    case 0:
        return QStringLiteral("all DACs");
    case 1:
        return subGroupSelector == 1 ? QStringLiteral("group A") : QStringLiteral("group B");
    case 2:
        return QStringLiteral("OPA group %1").arg(int(subGroupSelector) - 1);
    default:
        return QStringLiteral("DAC %1").arg(int(subGroupSelector));
    }
}

bool isValid(const RegConfig &c)
{
    return c.dacNumber >= 1 && c.dacNumber <= kMaxDacNumber && c.channel >= 1
        && c.channel <= reg::kMaxChannel && c.icon18 >= 0 && c.icon18 <= reg::kMaxIcon18
        && c.nClkDiv18 >= 0 && c.nClkDiv18 <= reg::kMaxNClkDiv18;
}

// The values are masked, not checked: DAC 130 would be sent as DAC 2, so call isValid first. DAC 5
// with channel 256 gives p0 = 0x85 and p1 = 0x00.
std::array<uint8_t, 4> packRegConfig(const RegConfig &c)
{
    // Channel 256 does not fit the channel byte: its ninth bit rides in bit 7 of the DAC byte.
    const auto p0 = static_cast<uint8_t>(
        (c.dacNumber & reg::kDacNumberMask) | (((c.channel >> 8) & 1) ? reg::kChannelBit8 : 0));
    const auto p1 = static_cast<uint8_t>(c.channel & 0xFF);

    uint8_t p2 = 0;
    if (c.enTadc)
        p2 |= reg::kEnTadc;
    if (c.fbkEn)
        p2 |= reg::kFbkEn;
    if (c.tempTestEn)
        p2 |= reg::kTempTestEn;
    if (c.testTadc)
        p2 |= reg::kTestTadc;
    if (c.trigTadc)
        p2 |= reg::kTrigTadc;

    // Bits 3 and 2 stay zero between the two codes: icon18 = 9 and nClkDiv18 = 2 give 0x92.
    const auto p3 = static_cast<uint8_t>(
        ((c.icon18 & reg::kIcon18Mask) << reg::kIcon18Shift) | (c.nClkDiv18 & reg::kNClkDiv18Mask));
    return { p0, p1, p2, p3 };
}

// Unused bits are dropped and nothing is range-checked, so bytes from outside can yield DAC 0 or a
// channel above 256; isValid tells.
RegConfig unpackRegConfig(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3)
{
    RegConfig c;
    c.dacNumber = p0 & reg::kDacNumberMask;
    c.channel = ((p0 & reg::kChannelBit8) ? 0x100 : 0) | p1;
    c.enTadc = p2 & reg::kEnTadc;
    c.fbkEn = p2 & reg::kFbkEn;
    c.tempTestEn = p2 & reg::kTempTestEn;
    c.testTadc = p2 & reg::kTestTadc;
    c.trigTadc = p2 & reg::kTrigTadc;
    c.icon18 = (p3 >> reg::kIcon18Shift) & reg::kIcon18Mask;
    c.nClkDiv18 = p3 & reg::kNClkDiv18Mask;
    return c;
}

bool decodeRegisterReply(const QByteArray &reply, ParsedData *out)
{
    ParsedData d;
    if (reply.size() < kRegReplySize) {
        *out = d;
        return false;
    }
    const auto b = [&reply](int i) { return static_cast<uint8_t>(reply.at(i)); };

    // Bytes 0 to 5 supply the fields; the seventh is required by the size test but not read.
    d.EN_TADC = (b(5) >> 7) & 0x01;
    d.N_CLKDIV18 = (b(5) >> 5) & 0x03;
    d.VCON = (b(5) >> 2) & 0x03;
    d.CH_TEST = static_cast<uint16_t>(((b(5) >> 1) & 0x01) << 8 | b(3));
    d.FBK_EN = b(5) & 0x01;
    d.TEMPTEST_EN = (b(4) >> 7) & 0x01;
    d.TRIG_TADC = (b(4) >> 6) & 0x01;
    d.TEST_TADC = (b(4) >> 5) & 0x01;
    d.ICON18 = b(4) & 0x0F;
    // Byte 1 is shared by three fields. With b(1) = 0x8E, b(2) = 0x10 and b(0) = 0x05, ADC_OUT is
    // 0x210 (528), EOC is 1 and D_FB is 0x305 (773).
    d.ADC_OUT = static_cast<uint16_t>((b(1) & 0x03) << 8 | b(2));
    d.EOC = (b(1) >> 7) & 0x01;
    d.D_FB = static_cast<uint16_t>(((b(1) >> 2) & 0x03) << 8 | b(0));
    *out = d;
    return true;
}

std::array<RegisterField, kRegisterFieldCount> registerFields(const ParsedData &d)
{
    std::array<RegisterField, kRegisterFieldCount> out {};
    for (std::size_t i = 0; i < kRegisterFieldCount; ++i) {
        const RegisterFieldSpec &f = kRegisterFields[i];
        // The name points at a string literal in the constant table, so the row stays valid after
        // d is gone.
        out[i] = { f.name, f.read(d), f.binary ? f.bits : 0 };
    }
    return out;
}

// The frame's length can't be checked here: the caller must supply all 340 bytes. The three checks
// are computed independently, so a result shows which of them failed.
FrameChecks checkFrame(const uint8_t *frame)
{
    FrameChecks checks;
    checks.headerSum = byteSum(frame, kHeaderSumLastIndex + 1) == frame[kHeaderSumOffset];
    // Reading many frames back: the sliced form, with the same values.
    const uint16_t crc = wire::crc16Sliced(frame + kDacDataOffset, kDacDataSize);
    // The CRC is stored low byte first: 0x1234 is held as 0x34, then 0x12.
    checks.crc = frame[kCrcOffset] == (crc & 0xFF) && frame[kCrcOffset + 1] == (crc >> 8);
    checks.frameSum = byteSum(frame, kFrameSumLastIndex + 1) == frame[kFrameSumOffset];
    return checks;
}

} // namespace icd
