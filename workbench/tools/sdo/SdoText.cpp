#include "SdoText.h"

#include "kyt/services/CoeDictionary.h"

#include <algorithm>
#include <cstdlib>

using kyt::services::CoeKind;
using kyt::services::CoeType;

namespace {

// The codes the dialog lists by name; other codes show as numbers.
constexpr uint16_t kNamedCodes[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008,
                                    0x0010, 0x0011, 0x0015, 0x0016, 0x001B, 0x0030, 0x0031, 0x0032,
                                    0x0033, 0x0034, 0x0035, 0x0036, 0x0037};

uint64_t Mask(int nSize)
{
    // Two bytes give 0xFFFF. Eight bytes would need a shift by 64, which is undefined.
    return nSize >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * nSize)) - 1;
}

int64_t SignExtend(uint64_t u64Raw, int nSize)
{
    return kyt::services::signExtend(u64Raw, static_cast<unsigned>(8 * std::clamp(nSize, 1, 8)));
}

const CoeType kOctets{0x000A, CoeKind::octetString, 0};

} // namespace

QString dtype2string(uint16_t u16DataType, uint16_t u16BitLength)
{
    if (u16DataType == 0x0009)
        return QString::asprintf("VISIBLE_STR(%d)", u16BitLength);
    if (u16DataType == 0x000A)
        return QString::asprintf("OCTET_STR(%d)", u16BitLength);
    if (std::find(std::begin(kNamedCodes), std::end(kNamedCodes), u16DataType) != std::end(kNamedCodes))
        return QString::fromStdString(kyt::services::coeTypeOfCode(u16DataType)->name());
    return QString::asprintf("dt:0x%4.4X (%d)", u16DataType, u16BitLength);
}

QString access2string(uint16_t u16Access)
{
    return QString::fromStdString(kyt::services::accessText(u16Access));
}

std::optional<uint16_t> ParseSdoIndex(const QString &strText)
{
    QStringView text = QStringView(strText).trimmed();
    // The prefix goes before the length check, so "0x1C12" passes as four characters and a bare
    // "0x" is refused as empty.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    bool bOk = false;
    const uint nIndex = text.toUInt(&bOk, 16);
    if (!bOk)
        return std::nullopt;
    // At most four hexadecimal digits are left here, so the cast loses nothing.
    return static_cast<uint16_t>(nIndex);
}

int SdoSelOfBitLength(uint16_t u16BitLength)
{
    switch (u16BitLength) {
    case 64:
        return 3;
    case 32:
        return 2;
    case 16:
        return 1;
    default:
        return 0;
    }
}

QString SdoValueText(uint64_t u64Raw, int nSize, bool bHex)
{
    if (bHex)
        return QString::number(u64Raw & Mask(nSize), 16).toUpper();
    // One byte 0xFF shows as "-1" here and as "FF" in hexadecimal.
    return QString::number(SignExtend(u64Raw, nSize));
}

QString SdoRebaseValue(const QString &strText, int nSize, bool bHexNow)
{
    const QByteArray text = strText.toLatin1();
    // bHexNow is the new base, so the old text is read in the other one. strtoull wraps a minus
    // sign, so "-1" turned to hexadecimal at 2 bytes gives "FFFF".
    const uint64_t u64 = std::strtoull(text.constData(), nullptr, bHexNow ? 10 : 16) & Mask(nSize);
    if (bHexNow)
        return QString::number(u64, 16).toUpper();
    // "FF" at 1 byte therefore becomes 255, where SdoValueText would show -1.
    if (nSize <= 2)
        return QString::number(u64);
    return QString::number(SignExtend(u64, nSize));
}

QStringList OdRowCells(int nRow, uint16_t u16Index, uint8_t u8SubIdx, uint16_t u16DataType, uint16_t u16BitLength,
                       uint16_t u16ObjAccess, const QString &strName)
{
    return {QString::number(nRow),
            QStringLiteral("0x") + QString::number(u16Index, 16).toUpper(),
            QString::number(u8SubIdx),
            QString::number(u16BitLength),
            dtype2string(u16DataType, u16BitLength),
            access2string(u16ObjAccess),
            strName};
}

std::optional<CoeType> SdoTextType(uint16_t u16DataType, uint16_t u16BitLength)
{
    const auto type = kyt::services::coeTypeOfEntry(u16DataType, u16BitLength);
    if (!type || !(type->isString() || type->kind == CoeKind::real))
        return std::nullopt;
    return type;
}

QString SdoTypedText(const CoeType &type, std::span<const uint8_t> bytes, bool bHex)
{
    try {
        if (!bHex)
            return QString::fromStdString(kyt::services::valueText(type, bytes));
        if (type.kind == CoeKind::real) {
            uint64_t u64 = 0;
            for (std::size_t i = 0; i < type.bytes() && i < bytes.size(); ++i)
                u64 |= uint64_t{bytes[i]} << (8 * i);
            return QString::number(u64, 16).toUpper();
        }
        return QString::fromStdString(kyt::services::valueText(kOctets, bytes)).toUpper();
    } catch (const kyt::services::CoeValueError &e) {
        return QString::fromStdString(e.what());
    }
}

SdoBytesCheck CheckSdoTypedValue(const CoeType &type, const QString &strText, bool bHex)
{
    SdoBytesCheck check;
    try {
        if (!bHex) {
            check.bytes = kyt::services::encodeText(type, strText.toStdString());
        } else if (type.kind == CoeKind::real) {
            // Hexadecimal is the raw bits of the real.
            const CoeType bits{static_cast<uint16_t>(type.u16Bits == 32 ? 0x0007 : 0x001B), CoeKind::unsignedInt,
                               type.u16Bits};
            QString strHex = strText.trimmed();
            if (!strHex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                strHex.prepend(QStringLiteral("0x"));
            check.bytes = kyt::services::encodeText(bits, strHex.toStdString());
        } else {
            const auto value = kyt::services::parseValue(kOctets, strText.toStdString());
            check.bytes = kyt::services::encodeValue(type, value);
        }
    } catch (const kyt::services::CoeValueError &e) {
        check.strError = QStringLiteral("Value \"%1\" is no %2: %3")
                             .arg(strText, QString::fromStdString(type.name()), QString::fromStdString(e.what()));
    }
    return check;
}

QString SdoRebaseTypedValue(const CoeType &type, const QString &strText, bool bHexNow)
{
    const SdoBytesCheck check = CheckSdoTypedValue(type, strText, !bHexNow);
    return check.bytes ? SdoTypedText(type, *check.bytes, bHexNow) : strText;
}
