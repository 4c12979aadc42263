/*
 * PdoEntryInfo.h - what the process-data trees say about a mapped entry:
 * its label ("0x6040:00 Controlword") and the facts "Object Info" shows.
 * Names and types come from the network model (ENI or scan) and, where the
 * model has none, from the slave's dictionary fetched in the SDO dialog.
 * No widgets.
 */
#ifndef KYT_PDO_ENTRY_INFO_H
#define KYT_PDO_ENTRY_INFO_H

#include "ObjDictStore.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// "0x%04X:%02X", then a space and the name when there is one.
QString PdoEntryLabel(uint16_t u16Index, uint8_t u8SubIdx, const QString &strName);

// The model's name when it has one, else the dictionary row's (white space
// runs folded to one space), else empty.
QString PdoEntryName(const QString &strModelName, std::span<const ObjDictRow> rows, uint16_t u16Index,
                     uint8_t u8SubIdx);

// Where an entry sits and what is known of it.
struct PdoEntryFacts {
    int nSlave = 0;
    uint16_t u16Index = 0;
    uint8_t u8SubIdx = 0;
    QString strModelName;     // from the ENI or scan, may be empty
    QString strModelType;     // the ENI's data type text, may be empty
    uint16_t u16Pdo = 0;
    int nDir = 0;             // 0 outputs (RxPDO), 1 inputs (TxPDO)
    int nBitOffset = 0;       // in the process image of the direction
    int nBitLen = 0;
    bool bSigned = false;
};

// The text of "Object Info": name, type, access, bit length, PDO and offset,
// with the dictionary row of the entry when the slave's rows hold it.
QString PdoObjectInfoText(const PdoEntryFacts &facts, std::span<const ObjDictRow> rows);

#endif
