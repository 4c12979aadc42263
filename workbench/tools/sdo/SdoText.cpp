/*
 * Converts the numbers of dictionary entries and SDO values to the texts that show them, and
 * edited text back to numbers. Mask cuts a value to its bytes and SignExtend gives it a sign, and
 * the value functions are built on these two. ParseSdoIndex reports bad text through an empty
 * optional, while SdoRebaseValue takes whatever digits the converter finds.
 */
#include "SdoText.h"

#include <cstdlib>

namespace {

struct TypeName {
    uint16_t u16Code;
    const char *pszName;
};

// The string types 0x0009 and 0x000A are not listed, because dtype2string adds the length to their
// names.
constexpr TypeName kTypeNames[] = {
    {0x0001, "BOOLEAN"},   {0x0002, "INTEGER8"},   {0x0003, "INTEGER16"},  {0x0004, "INTEGER32"},
    {0x0005, "UNSIGNED8"}, {0x0006, "UNSIGNED16"}, {0x0007, "UNSIGNED32"}, {0x0008, "REAL32"},
    {0x0010, "INTEGER24"}, {0x0011, "REAL64"},     {0x0015, "INTEGER64"},  {0x0016, "UNSIGNED24"},
    {0x001B, "UNSIGNED64"}, {0x0030, "BIT1"},      {0x0031, "BIT2"},       {0x0032, "BIT3"},
    {0x0033, "BIT4"},      {0x0034, "BIT5"},       {0x0035, "BIT6"},       {0x0036, "BIT7"},
    {0x0037, "BIT8"},
};

uint64_t Mask(int nSize)
{
    // Two bytes give 0xFFFF. Eight bytes would need a shift by 64, which is undefined.
    return nSize >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * nSize)) - 1;
}

int64_t SignExtend(uint64_t u64Raw, int nSize)
{
    if (nSize >= 8)
        return static_cast<int64_t>(u64Raw);
    const uint64_t u64Sign = uint64_t{1} << (8 * nSize - 1);
    const uint64_t u64Value = u64Raw & Mask(nSize);
    // Flipping the sign bit and subtracting it spreads the sign upwards: for one byte, 0xFE ^ 0x80
    // is 0x7E, and minus 0x80 that is -2.
    return static_cast<int64_t>((u64Value ^ u64Sign) - u64Sign);
}

} // namespace

QString dtype2string(uint16_t u16DataType, uint16_t u16BitLength)
{
    if (u16DataType == 0x0009)
        return QString::asprintf("VISIBLE_STR(%d)", u16BitLength);
    if (u16DataType == 0x000A)
        return QString::asprintf("OCTET_STR(%d)", u16BitLength);
    for (const TypeName &t : kTypeNames)
        if (t.u16Code == u16DataType)
            return QString::fromLatin1(t.pszName);
    return QString::asprintf("dt:0x%4.4X (%d)", u16DataType, u16BitLength);
}

QString access2string(uint16_t u16Access)
{
    // Bits 0 to 2 are read and bits 3 to 5 write, so the table interleaves them by state: 0x0007
    // gives "R_R_R_" and 0x003F gives "RWRWRW".
    static constexpr struct {
        int nBit;
        char cLetter;
    } kOrder[] = {{0, 'R'}, {3, 'W'}, {1, 'R'}, {4, 'W'}, {2, 'R'}, {5, 'W'}};
    QString str;
    for (const auto &o : kOrder)
        str += QLatin1Char((u16Access >> o.nBit) & 1 ? o.cLetter : '_');
    return str;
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
