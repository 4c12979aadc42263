/*
 * SdoRequest.h - the checks of the SDO dialog before anything is sent, and
 * the text of a failed request, without widgets. The object's type comes
 * from the slave's fetched dictionary when it lists the entry, else only
 * the chosen byte length bounds the value.
 */
#ifndef KYT_SDO_REQUEST_H
#define KYT_SDO_REQUEST_H

#include "ObjDictStore.h"
#include "kyt/services/SdoRefusal.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The row of that entry among a slave's rows, or null.
const ObjDictRow *FindSdoRow(std::span<const ObjDictRow> rows, uint16_t u16Index, uint8_t u8SubIdx);
// What the rows tell about the entry (nothing when there are none).
kyt::services::SdoEntryFacts SdoFactsOf(std::span<const ObjDictRow> rows, uint16_t u16Index, uint8_t u8SubIdx);

// The values a write may carry.
struct SdoValueRange {
    int nBits = 8;
    bool bSigned = false;   // decimal values from -2^(bits-1) to 2^(bits-1)-1
    bool bEitherSign = false; // type unknown: both signed and unsigned values of nBits
    QString strType;        // the dictionary's type name, empty when unknown
    bool bCut = false;      // the chosen byte length is narrower than the type
    int64_t n64Min = 0;
    uint64_t u64Max = 0;
};
// Range for nSize bytes of an entry whose row is pRow (null: unknown type).
// A numeric type narrower than nSize bytes bounds the value by its own bits.
SdoValueRange SdoRangeOf(const ObjDictRow *pRow, int nSize);

struct SdoValueCheck {
    std::optional<uint64_t> u64Raw; // the bits to send, little-endian from bit 0
    QString strError;               // why nothing is sent
};
// The value text in base 16 (bHex: raw bits, no sign) or 10, checked
// against the range.
SdoValueCheck CheckSdoValue(const QString &strText, bool bHex, const SdoValueRange &range);

// Subindex text: a decimal number from 0 to 255, nothing else.
std::optional<uint8_t> ParseSdoSubIndex(const QString &strText);

// The message of a failed Read (bWrite false) or Write with the library's
// result, naming the abort code and its meaning when u32Abort is not 0.
QString SdoFailureText(bool bWrite, int nSlv, uint16_t u16Index, uint8_t u8SubIdx, int32_t nRet, uint32_t u32Abort);

#endif
