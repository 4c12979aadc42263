/*
 * SdoText.h - the texts and number conversions of the SDO dialog, without
 * widgets: data type names, access texts, the index and value edits in
 * decimal or hexadecimal, strings and reals, and the list line of a
 * dictionary row. Types and codecs are the application library's.
 */
#ifndef KYT_SDO_TEXT_H
#define KYT_SDO_TEXT_H

#include "kyt/services/CoeTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// CoE data type name; sizes of strings carry the bit length. At most 31
// characters.
QString dtype2string(uint16_t u16DataType, uint16_t u16BitLength);
// Six characters, read/write in PREOP, SAFEOP and OP ("_" for a clear bit).
QString access2string(uint16_t u16Access);

// Hexadecimal index text: an optional "0x" and one to four hex digits,
// white space around allowed; nullopt for anything else, so that a typing
// slip never addresses object 0x0000.
std::optional<uint16_t> ParseSdoIndex(const QString &strText);

// Byte length list position (0..3) of a size of 1, 2, 4 or 8 bytes, and back.
inline int SdoSizeOfSel(int nSel) { return 1 << nSel; }
// Position for an object of that bit length: 64 -> 3, 32 -> 2, 16 -> 1, else 0.
int SdoSelOfBitLength(uint16_t u16BitLength);

// Value text of the first nSize bytes of the little-endian value: "%X" of
// the unsigned value with bHex, else "%d" of the signed value.
QString SdoValueText(uint64_t u64Raw, int nSize, bool bHex);

// The Hex box changed to bHexNow: the value text re-expressed in the new
// base, cut to nSize bytes. Unsigned for 1 and 2 bytes and signed for 4 and
// 8 when the new base is decimal. A text that does not convert gives 0,
// as the converter reads no digits.
QString SdoRebaseValue(const QString &strText, int nSize, bool bHexNow);

// Cells of one object list line: "No.", "Index", "Sub", "Length", "Type",
// "Access", "Name".
QStringList OdRowCells(int nRow, uint16_t u16Index, uint8_t u8SubIdx, uint16_t u16DataType, uint16_t u16BitLength,
                       uint16_t u16ObjAccess, const QString &strName);

// Strings and reals are shown as text rather than as a number of the chosen
// byte length: the type of such an entry (from the fetched dictionary),
// nothing for the others.
std::optional<kyt::services::CoeType> SdoTextType(uint16_t u16DataType, uint16_t u16BitLength);

// A string's or real's bytes as the value edit shows them: its text or
// number, or with bHex a string's bytes ("53 44") and a real's bits
// ("3FC00000") in hexadecimal.
QString SdoTypedText(const kyt::services::CoeType &type, std::span<const uint8_t> bytes, bool bHex);

struct SdoBytesCheck {
    std::optional<std::vector<uint8_t>> bytes; // what to send
    QString strError;                          // why nothing is sent
};
// The value edit's text, in the form SdoTypedText gives, to bytes.
SdoBytesCheck CheckSdoTypedValue(const kyt::services::CoeType &type, const QString &strText, bool bHex);

// The Hex box changed to bHexNow: the text re-expressed, or left as it is
// when it does not convert.
QString SdoRebaseTypedValue(const kyt::services::CoeType &type, const QString &strText, bool bHexNow);

#endif
