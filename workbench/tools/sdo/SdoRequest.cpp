#include "SdoRequest.h"

#include "SdoText.h"
#include "kyt/services/CoeTypes.h"
#include "kyt/services/EcatCodes.h"
#include "kyt/services/Sdo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

enum class Sign { Unsigned, Signed, Unknown };

// Sign of an integer CoE type; Unknown for strings, reals and the rest.
Sign SignOf(uint16_t u16DataType)
{
    const auto type = kyt::services::coeTypeOfCode(u16DataType);
    if (!type || !(type->isInteger() || type->kind == kyt::services::CoeKind::boolean))
        return Sign::Unknown;
    return type->kind == kyt::services::CoeKind::signedInt ? Sign::Signed : Sign::Unsigned;
}

uint64_t BitMask(int nBits)
{
    // Shifting a 64-bit value by 64 is undefined, so the full width is a case of its own. 12 bits
    // give 0xFFF and 0 bits give 0.
    return nBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << nBits) - 1;
}

QString RangeText(const SdoValueRange &range)
{
    // The ends have different types because an 8-byte value of unknown type runs from INT64_MIN to
    // UINT64_MAX, which no single 64-bit type holds.
    return QStringLiteral("%1 to %2").arg(range.n64Min).arg(range.u64Max);
}

} // namespace

const ObjDictRow *FindSdoRow(std::span<const ObjDictRow> rows, uint16_t u16Index, uint8_t u8SubIdx)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const ObjDictRow &r) {
        return r.u16Index == u16Index && r.u8SubIdx == u8SubIdx;
    });
    // The pointer leads into the caller's rows and is valid only while these stay unchanged. The
    // first match wins.
    return it == rows.end() ? nullptr : &*it;
}

kyt::services::SdoEntryFacts SdoFactsOf(std::span<const ObjDictRow> rows, uint16_t u16Index, uint8_t u8SubIdx)
{
    kyt::services::SdoEntryFacts facts;
    facts.bListRead = !rows.empty();
    facts.bObjectFound =
        std::any_of(rows.begin(), rows.end(), [&](const ObjDictRow &r) { return r.u16Index == u16Index; });
    if (const ObjDictRow *pRow = FindSdoRow(rows, u16Index, u8SubIdx)) {
        facts.bEntryFound = true;
        facts.u16Access = pRow->u16ObjAccess;
        facts.u16BitLength = pRow->u16BitLength;
    }
    return facts;
}

SdoValueRange SdoRangeOf(const ObjDictRow *pRow, int nSize)
{
    SdoValueRange range;
    // The clamp keeps the width at 8 to 64 bits, so the shifts below stay defined.
    range.nBits = 8 * std::clamp(nSize, 1, 8);
    const Sign sign = pRow ? SignOf(pRow->u16DataType) : Sign::Unknown;
    if (sign != Sign::Unknown) {
        range.strType = dtype2string(pRow->u16DataType, pRow->u16BitLength);
        range.bCut = pRow->u16BitLength > range.nBits;
        // A BIT3 entry of bit length 3 sent in 1 byte is bounded to 3 bits, 0 to 7. A bit length
        // of 0 is ignored, as it would make the shift count negative.
        if (pRow->u16BitLength > 0)
            range.nBits = std::min(range.nBits, static_cast<int>(pRow->u16BitLength));
    }
    range.bSigned = sign == Sign::Signed;
    range.bEitherSign = sign == Sign::Unknown;
    const int nBits = range.nBits;
    if (range.bSigned) {
        // 16 bits give -32768 to 32767. At 64 bits the negation would overflow, so INT64_MIN is
        // named directly.
        range.n64Min = nBits >= 64 ? INT64_MIN : -(int64_t{1} << (nBits - 1));
        range.u64Max = BitMask(nBits - 1);
    } else {
        // With an unknown type the signed minimum is paired with the unsigned maximum: 1 byte
        // takes -128 to 255.
        range.n64Min = range.bEitherSign ? (nBits >= 64 ? INT64_MIN : -(int64_t{1} << (nBits - 1))) : 0;
        range.u64Max = BitMask(nBits);
    }
    return range;
}

SdoValueCheck CheckSdoValue(const QString &strText, bool bHex, const SdoValueRange &range)
{
    // On return either u64Raw or strError is set, not both.
    SdoValueCheck check;
    const QByteArray text = strText.trimmed().toLatin1();
    const char *psz = text.constData();
    const bool bNegative = !text.isEmpty() && text[0] == '-';
    char *pEnd = nullptr;
    // strtoll and strtoull set errno on overflow but do not clear it, so an old ERANGE would
    // refuse a good value.
    errno = 0;
    uint64_t u64 = 0;
    int64_t n64 = 0;
    if (bNegative)
        n64 = std::strtoll(psz, &pEnd, 10);
    else
        u64 = std::strtoull(psz, &pEnd, bHex ? 16 : 10);
    // The whole text must be used up: "12ab" in decimal stops at the "a" and is refused. The minus
    // is ruled out in hexadecimal here, since the parse above read it in base 10.
    const bool bNumber = !text.isEmpty() && pEnd != psz && *pEnd == '\0' && !(bHex && bNegative);
    if (!bNumber) {
        check.strError = QStringLiteral("Value \"%1\" is not a %2 number")
                             .arg(strText, bHex ? QStringLiteral("hexadecimal") : QStringLiteral("decimal"));
        return check;
    }
    // This text is used only for an unknown or cut type, where nBits is still a whole number of
    // bytes.
    const QString strBytes = range.nBits == 8 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(range.nBits / 8);
    const QString strWhere = range.strType.isEmpty() ? QStringLiteral("does not fit in ") + strBytes
                             : range.bCut ? QStringLiteral("does not fit in the %1 chosen for %2").arg(strBytes, range.strType)
                                          : QStringLiteral("is outside %1").arg(range.strType);
    // Hexadecimal text is the raw bits: any pattern of the width is taken.
    const bool bFits = bHex ? errno != ERANGE && u64 <= BitMask(range.nBits)
                     : bNegative ? errno != ERANGE && n64 >= range.n64Min
                                 : errno != ERANGE && u64 <= range.u64Max;
    if (!bFits) {
        check.strError = bHex ? QStringLiteral("Value %1 %2 (0 to %3 in hexadecimal)")
                                    .arg(strText.trimmed(), strWhere, QString::number(BitMask(range.nBits), 16).toUpper())
                              : QStringLiteral("Value %1 %2 (%3)").arg(strText.trimmed(), strWhere, RangeText(range));
        return check;
    }
    // A negative value is sent as two's complement cut to the width: -2 in 8 bits gives 0xFE.
    check.u64Raw = (bNegative ? static_cast<uint64_t>(n64) : u64) & BitMask(range.nBits);
    return check;
}

std::optional<uint8_t> ParseSdoSubIndex(const QString &strText)
{
    bool bOk = false;
    // 256 converts well but is refused below, as the cast would turn it into subindex 0.
    const uint nSub = strText.trimmed().toUInt(&bOk, 10);
    if (!bOk || nSub > 0xFF)
        return std::nullopt;
    return static_cast<uint8_t>(nSub);
}

QString SdoFailureText(bool bWrite, int nSlv, uint16_t u16Index, uint8_t u8SubIdx, int32_t nRet, uint32_t u32Abort)
{
    const char *pszResult = kyt::services::sdoResultText(nRet);
    QString str = QString::asprintf("SDO %s of 0x%04X:%02X on slave %d failed: %s (%d)", bWrite ? "write" : "read",
                                    u16Index, u8SubIdx, nSlv, pszResult, nRet);
    if (u32Abort != 0)
        str += QStringLiteral(", SDO abort code ") +
               QString::fromStdString(kyt::services::SdoAbortCodeLine(u32Abort));
    return str;
}
