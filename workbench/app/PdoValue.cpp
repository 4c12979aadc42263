#include "PdoValue.h"

#include "kyt/services/ProcessImage.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <limits>

namespace {

// Shifting a 64-bit value by 64 is undefined in C++, hence the separate case. LowMask(12) is 0xFFF
// and LowMask(0) is 0; nBits must not be negative.
constexpr uint64_t LowMask(int nBits)
{
    return nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
}

// The value as a signed integer of nWidth bits.
int64_t SignExtend(uint64_t u64Value, int nWidth)
{
    // The unsigned cast drops the higher bits, then the signed cast makes the top bit of the width
    // the sign: 0xFF is -1 at width 8 but 255 at width 16.
    switch (nWidth) {
    case 8: return static_cast<int8_t>(static_cast<uint8_t>(u64Value));
    case 16: return static_cast<int16_t>(static_cast<uint16_t>(u64Value));
    case 32: return static_cast<int32_t>(static_cast<uint32_t>(u64Value));
    default: return static_cast<int64_t>(u64Value);
    }
}

bool FitsImage(std::size_t nImageBytes, int nBitOffset, int nBitLen)
{
    if (nBitOffset < 0 || nBitLen < 0)
        return false;
    // The sum is taken in 64 bits so that two large ints cannot overflow. Negative values have to
    // be refused first, as they would turn into huge unsigned ones here.
    const uint64_t u64End = static_cast<uint64_t>(nBitOffset) + static_cast<uint64_t>(nBitLen);
    return u64End <= static_cast<uint64_t>(nImageBytes) * 8;
}

} // namespace

int KYT_GetObjInfo(uint16_t u16Index, uint8_t u8SubIndex)
{
    if (u8SubIndex != 0)
        return 0;
    switch (u16Index & 0xF000) {
    case 0x6000:
    case 0x7000:
    case 0x8000:
    case 0x9000:
        break;
    default:
        return 0;
    }
    // The low byte decides only when bits 8 to 11 are clear: 0x607A and 0x707A both give -4, while
    // 0x617A gives 0.
    if ((u16Index & 0x0F00) != 0)
        return 0;
    switch (u16Index & 0xFF) {
    case 0x7A: // target position
    case 0x64: // position actual value
    case 0xFF: // target velocity
    case 0x6C: // velocity actual value
        return -4;
    case 0x71: // target torque
    case 0x77: // torque actual value
        return -2;
    case 0x40: // controlword
    case 0x41: // statusword
        return 2;
    default:
        return 0;
    }
}

// A 12-bit entry gets 16, and a length of 0 gets 8. The 0 for longer entries is what makes
// PdoValueText return an empty string and PdoValueNumber return 0.
int PdoDisplayWidth(int nBitLen)
{
    if (nBitLen <= 8)
        return 8;
    if (nBitLen <= 16)
        return 16;
    if (nBitLen <= 32)
        return 32;
    if (nBitLen <= 64)
        return 64;
    return 0;
}

std::optional<uint64_t> ExtractPdoValue(std::span<const uint8_t> image, int nBitOffset, int nBitLen)
{
    if (nBitLen > kPdoMaxBitLen || !FitsImage(image.size(), nBitOffset, nBitLen))
        return std::nullopt;
    return kyt::services::getBits(image, static_cast<uint32_t>(nBitOffset), static_cast<uint32_t>(nBitLen));
}

QString PdoValueText(uint64_t u64Value, int nBitLen, bool bHex, bool bSigned)
{
    const int nWidth = PdoDisplayWidth(nBitLen);
    if (nWidth == 0)
        return {};
    // The cut is at the display width, not at nBitLen, so the sign bit is that of the wider type:
    // a 12-bit 0xFFF shows as 4095 even with bSigned.
    const uint64_t u64Shown = u64Value & LowMask(nWidth);
    if (nWidth == 64) {
        return bHex ? QString::asprintf("0x%016llX", static_cast<unsigned long long>(u64Shown))
                    : QString::asprintf("%lld", static_cast<long long>(u64Shown));
    }
    // Up to 32 bits the value goes through a 32-bit int, as the formats
    // expect: a signed 8- or 16-bit value that is negative therefore shows
    // all eight hex digits, and a 32-bit value is always signed in decimal.
    int32_t n32;
    if (bSigned || nWidth == 32)
        n32 = static_cast<int32_t>(SignExtend(u64Shown, nWidth));
    else
        n32 = static_cast<int32_t>(u64Shown);
    if (!bHex)
        return QString::asprintf("%d", n32);
    // The digit counts below are minimums. An 8-bit 0xFE prints as 0xFE when unsigned, but as
    // 0xFFFFFFFE when signed, because it has become -2.
    const unsigned u32 = static_cast<uint32_t>(n32);
    switch (nWidth) {
    case 8: return QString::asprintf("0x%02X", u32);
    case 16: return QString::asprintf("0x%04X", u32);
    default: return QString::asprintf("0x%08X", u32);
    }
}

int64_t PdoValueNumber(uint64_t u64Value, int nBitLen, bool bSigned)
{
    const int nWidth = PdoDisplayWidth(nBitLen);
    if (nWidth == 0)
        return 0;
    const uint64_t u64Shown = u64Value & LowMask(nWidth);
    // Widths of 32 and 64 are signed whatever bSigned says, in step with PdoValueText: 0xFFFFFFFF
    // in a 32-bit entry gives -1.
    if (bSigned || nWidth >= 32)
        return SignExtend(u64Shown, nWidth);
    return static_cast<int64_t>(u64Shown);
}

bool WritePdoBits(std::span<uint8_t> image, int nBitOffset, int nBitLen, uint64_t u64Value)
{
    if (nBitLen < 1 || nBitLen > kPdoMaxBitLen || !FitsImage(image.size(), nBitOffset, nBitLen))
        return false;
    return kyt::services::setBits(image, static_cast<uint32_t>(nBitOffset), static_cast<uint32_t>(nBitLen), u64Value);
}

// Unlike PdoDisplayWidth this has no failure value: lengths above 64 also give 8.
int PdoDataSize(int nBitLen)
{
    if (nBitLen <= 8)
        return 1;
    if (nBitLen <= 16)
        return 2;
    if (nBitLen <= 32)
        return 4;
    return 8;
}

QString EditorValueText(uint64_t u64Value, int nDataSize, bool bHex, bool bSigned)
{
    if (nDataSize == 8) {
        if (bHex)
            return QString::asprintf("%llX", static_cast<unsigned long long>(u64Value));
        return bSigned ? QString::asprintf("%lld", static_cast<long long>(u64Value))
                       : QString::asprintf("%llu", static_cast<unsigned long long>(u64Value));
    }
    const int nWidth = 8 * nDataSize;
    const uint64_t u64Shown = u64Value & LowMask(nWidth);
    const int32_t n32 = (bSigned || nWidth == 32) ? static_cast<int32_t>(SignExtend(u64Shown, nWidth))
                                                  : static_cast<int32_t>(u64Shown);
    // A signed 2-byte -2 appears as FFFFFFFE in hex. ParseEditorText cuts that back to 0xFFFE, so
    // the text still returns the same value.
    return bHex ? QString::asprintf("%X", static_cast<uint32_t>(n32)) : QString::asprintf("%d", n32);
}

uint64_t ParseEditorText(const QString &strText, int nDataSize, bool bHex)
{
    const QByteArray text = strText.trimmed().toLatin1();
    uint64_t u64Value;
    if (bHex) {
        u64Value = std::strtoull(text.constData(), nullptr, 16);
        // strtoull accepts a minus sign and negates the result, so "-1" would otherwise come out
        // as all ones.
        if (!text.isEmpty() && text.front() == '-')
            u64Value = 0; // an unsigned hex number has no sign
    } else if (!text.isEmpty() && text.front() != '-' && nDataSize == 8) {
        // The whole unsigned 64-bit range is reachable in decimal.
        u64Value = std::strtoull(text.constData(), nullptr, 10);
    } else {
        u64Value = static_cast<uint64_t>(std::strtoll(text.constData(), nullptr, 10));
    }
    // Input too big for the field wraps instead of being refused: 300 in one byte becomes 44, and
    // -1 in two bytes becomes 0xFFFF.
    return u64Value & LowMask(8 * nDataSize);
}

SliderRange EditorSliderRange(int64_t n64Value, bool bSigned)
{
    constexpr int64_t kSpan = 10000;
    // Clamping happens in 64 bits before the narrowing to int: a centre of 2147483647 gives a
    // maximum of INT_MAX, not a wrapped negative. The sums themselves need a centre well inside
    // the 64-bit range, which the 32-bit values of EditorSliderValue are.
    const auto clampInt = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    };
    return SliderRange{bSigned ? clampInt(n64Value - kSpan) : 0, clampInt(n64Value + kSpan)};
}

int64_t EditorSliderValue(uint64_t u64Value, uint16_t u16ObjIdx, bool bSigned)
{
    const int nWidth = u16ObjIdx == 0x6071 ? 16 : 32;
    const uint64_t u64Shown = u64Value & LowMask(nWidth);
    return bSigned ? SignExtend(u64Shown, nWidth) : static_cast<int64_t>(u64Shown);
}

EditorMode EditorModeOf(uint16_t u16ObjIdx)
{
    switch (u16ObjIdx) {
    case 0x6040:
        return EditorMode::List;
    case 0x607A:
    case 0x60FF:
    case 0x6071:
        return EditorMode::Slider;
    default:
        return EditorMode::Text;
    }
}

std::span<const ControlwordCmd> ControlwordCmds()
{
    // Static storage keeps the returned span valid after the call. ControlwordIndexOf returns
    // positions in this array, so reordering it changes those numbers too.
    static constexpr std::array<ControlwordCmd, 6> kCmds{{
        {"Disable voltage(0x00)", 0x00},
        {"Shutdown(0x06)", 0x06},
        {"Switch on(0x07)", 0x07},
        {"Enable operation(0x0F)", 0x0F},
        {"Quick stop(0x02)", 0x02},
        {"Fault reset(0x80)", 0x80},
    }};
    return kCmds;
}

int ControlwordIndexOf(uint16_t u16Value)
{
    // Only an exact match counts: 0x0F gives 3, while 0x1F gives -1.
    const auto cmds = ControlwordCmds();
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (cmds[i].u16Value == u16Value)
            return static_cast<int>(i);
    return -1;
}
