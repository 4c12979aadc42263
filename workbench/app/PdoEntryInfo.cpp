/*
 * Turns the facts of a mapped entry into display text, looking up its dictionary row by index and
 * sub-index. PdoObjectInfoText gets the name through PdoEntryName, so it follows the same choice
 * of source, and puts a "not known" wording where a fact is missing.
 */
#include "PdoEntryInfo.h"

#include "SdoRequest.h"
#include "SdoText.h"

QString PdoEntryLabel(uint16_t u16Index, uint8_t u8SubIdx, const QString &strName)
{
    // The sub-index is hex too, so sub-index 10 shows as 0A.
    QString str = QString::asprintf("0x%04X:%02X", u16Index, u8SubIdx);
    if (!strName.isEmpty())
        str += QLatin1Char(' ') + strName;
    return str;
}

QString PdoEntryName(const QString &strModelName, std::span<const ObjDictRow> rows, uint16_t u16Index,
                     uint8_t u8SubIdx)
{
    // A name of nothing but white space counts as missing, so the dictionary still gets its turn.
    if (!strModelName.trimmed().isEmpty())
        return strModelName.simplified();
    if (const ObjDictRow *pRow = FindSdoRow(rows, u16Index, u8SubIdx))
        return pRow->strName.simplified();
    return {};
}

QString PdoObjectInfoText(const PdoEntryFacts &f, std::span<const ObjDictRow> rows)
{
    const ObjDictRow *pRow = FindSdoRow(rows, f.u16Index, f.u8SubIdx);
    const QString strName = PdoEntryName(f.strModelName, rows, f.u16Index, f.u8SubIdx);
    QString strType;
    // The order is the reverse of the name's: the dictionary type wins over the model's text, and
    // the sign flag is the last resort.
    if (pRow)
        strType = dtype2string(pRow->u16DataType, pRow->u16BitLength);
    else if (!f.strModelType.isEmpty())
        strType = f.strModelType;
    else
        strType = f.bSigned ? QStringLiteral("signed (not in the dictionary)")
                            : QStringLiteral("unsigned (not in the dictionary)");
    const QString strAccess = pRow ? access2string(pRow->u16ObjAccess) + QStringLiteral(" (PREOP, SAFEOP, OP)")
                                   : QStringLiteral("not known; \"Get OD\" in the SDO dialog reads it");
    // Any direction other than 0 is shown as inputs.
    const QString strDir = f.nDir == 0 ? QStringLiteral("RxPDO, outputs") : QStringLiteral("TxPDO, inputs");
    QStringList lines;
    // The offset is split for reading: bit 35 of the image shows as byte 4, bit 3.
    lines << QString::asprintf("Object 0x%04X:%02X of slave %d", f.u16Index, f.u8SubIdx, f.nSlave)
          << QStringLiteral("Name: ") + (strName.isEmpty() ? QStringLiteral("not known") : strName)
          << QStringLiteral("Type: ") + strType
          << QStringLiteral("Access: ") + strAccess
          << QString::asprintf("Bit length: %d", f.nBitLen)
          << QString::asprintf("PDO: 0x%04X (", f.u16Pdo) + strDir + QLatin1Char(')')
          << QString::asprintf("Offset: byte %d, bit %d (bit %d of the image)", f.nBitOffset / 8, f.nBitOffset % 8,
                               f.nBitOffset);
    return lines.join(QLatin1Char('\n'));
}
