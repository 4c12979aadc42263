/*
 * ObjDictStore.h - the object dictionaries fetched from the slaves, kept
 * per slave for the life of the main window so that the SDO dialog shows a
 * slave's list again when it is reopened.
 *
 * The store starts empty and grows as rows arrive; a slave holds at most
 * kRowCap rows. Rows are the dictionary entries that have a data type and a
 * bit length (one row per listed object or subindex).
 */
#ifndef KYT_OBJ_DICT_STORE_H
#define KYT_OBJ_DICT_STORE_H

#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct ObjDictRow {
    uint16_t u16Index = 0;     // g_index
    uint8_t u8SubIdx = 0;      // g_subidx
    uint16_t u16DataType = 0;  // g_datatype: CoE data type code
    uint16_t u16BitLength = 0; // g_bitlength
    uint16_t u16ObjAccess = 0; // g_objaccess: CoE access bits
    QString strName;           // g_sObjName: display name
};

class ObjDictStore {
public:
    static constexpr int kSlvCnt = 128;
    static constexpr int kRowCap = 262144;

    // Rows of slave nSlv (g_nobjcnt); 0 for a slave outside 0..127.
    int RowCnt(int nSlv) const;
    // The slave's rows in fetch order; empty for a slave outside 0..127.
    std::span<const ObjDictRow> Rows(int nSlv) const;

    // Drops the slave's rows (a new fetch replaces them).
    void Clear(int nSlv);
    // Appends one row. false when the slave is outside 0..127 or already
    // holds kRowCap rows (the row is not stored).
    bool Append(int nSlv, ObjDictRow row);

private:
    static bool Valid(int nSlv) { return nSlv >= 0 && nSlv < kSlvCnt; }

    std::array<std::vector<ObjDictRow>, kSlvCnt> m_aRows;
};

#endif
