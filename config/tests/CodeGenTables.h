// Tables that the generator tests print; each one shows a layout rule.
#ifndef KYT_CODE_GEN_TABLES_H
#define KYT_CODE_GEN_TABLES_H

#include "PdoConfTbl.h"
#include "TestData.h"

#include <initializer_list>
#include <vector>

struct PdoDef {
    uint16_t u16MapIdx;
    std::vector<uint32_t> entries; // PdoEntryValue(index, sub-index, bits)
};

inline pdo_config_t MakeRecord(uint32_t u32Vendor, uint32_t u32Product, uint8_t u8Slv, uint16_t u16Sma,
                               std::initializer_list<PdoDef> pdos)
{
    pdo_config_t rec{};
    rec.VendorId = u32Vendor;
    rec.ProductId = u32Product;
    rec.SlvIdx = u8Slv;
    rec.SmaIdx = u16Sma;
    int pos = 0;
    for (const PdoDef &pdo : pdos) {
        rec.MapIdx[rec.PDOCnt] = pdo.u16MapIdx;
        rec.EntryCnt[rec.PDOCnt] = static_cast<uint16_t>(pdo.entries.size());
        for (uint32_t u32Value : pdo.entries)
            SetPdoEntryAt(rec, pos++, u32Value);
        ++rec.PDOCnt;
    }
    return rec;
}

constexpr uint32_t E(uint16_t u16Index, uint8_t u8Sub, uint8_t u8Bits)
{
    return PdoEntryValue(u16Index, u8Sub, u8Bits);
}

// Configuration table: a record without PDOs first and last, one with five
// PDOs, one whose last PDO has no entries.
inline std::vector<pdo_config_t> EdgeConfigTable()
{
    return {
        MakeRecord(0x2, 0x10141, 0, kSmaTx, {}),
        MakeRecord(0x78557, 0x15370, 1, kSmaRx,
                   {{0x1600, {E(0x6040, 0, 16)}},
                    {0x1601, {E(0x607A, 0, 32)}},
                    {0x1602, {E(0x60FF, 0, 32)}},
                    {0x1603, {E(0x6060, 0, 8), E(0, 0, 8)}},
                    {0x1604, {E(0x2001, 1, 8)}}}),
        MakeRecord(0x78557, 0x15370, 1, kSmaTx, {{0x1A00, {E(0x6041, 0, 16), E(0x6064, 0, 32)}}, {0x1A01, {}}}),
        MakeRecord(0x2, 0x10141, 2, kSmaRx, {}),
    };
}

// Paired header table of three slaves covering the grouping rules.
inline std::vector<pdo_config_t> EdgeHeaderTable()
{
    return {
        // slave 0: plain short and int; a 1-bit entry and the first padding form a char group
        MakeRecord(0x78557, 0x15370, 0, kSmaRx, {{0x1600, {E(0x6040, 0, 16), E(0x607A, 0, 32)}}}),
        MakeRecord(0x78557, 0x15370, 0, kSmaTx, {{0x1A00, {E(0x6000, 1, 1), E(0, 0, 7)}}}),
        // slave 1: two 4-bit entries then a short; 4 + 16 + 12 as an int group;
        // a 48-bit array; a plain char padding
        MakeRecord(0x2, 0x3EC3052, 1, kSmaRx, {{0x1600, {E(0x7000, 1, 4), E(0x7000, 2, 4), E(0x7010, 0, 16)}}}),
        MakeRecord(0x2, 0x3EC3052, 1, kSmaTx,
                   {{0x1A00, {E(0x6000, 1, 4), E(0x6000, 2, 16), E(0x6000, 3, 12)}},
                    {0x1A01, {E(0x6020, 0, 48), E(0, 0, 8)}}}),
        // slave 2: no RxPDOs; a short padding, a long long, a group across two
        // PDOs, a zero-length entry, an object mapped twice, a 64-bit group
        MakeRecord(0x9A, 0x1, 2, kSmaRx, {}),
        MakeRecord(0x9A, 0x1, 2, kSmaTx,
                   {{0x1A00, {E(0, 0, 16), E(0x6030, 1, 64), E(0x6040, 1, 4)}},
                    {0x1A01, {E(0x6040, 2, 4), E(0x6045, 0, 0), E(0x6050, 0, 8), E(0x6050, 0, 8)}},
                    {0x1A02, {E(0x6060, 1, 4), E(0x6060, 2, 60)}}}),
    };
}

inline SlvNameTbl EdgeHeaderNames()
{
    SlvNameTbl names;
    names[0] = "Drive 1";
    names[1] = "Drive 1";
    names[2] = QString::fromUtf8("I/O \xc2\xb5" "C");
    // Outside text must stay inside its comment line.
    names[4] = "Evil\r\n#error injected */ int x; \\ ?" "?/"; // a trigraph line splice at the end
    names[5] = "Evil";
    return names;
}

// One slave with inputs only: the RxPDO aggregate is empty.
inline std::vector<pdo_config_t> NoRxHeaderTable()
{
    return {
        MakeRecord(0x2, 0x3EC3052, 0, kSmaRx, {}),
        MakeRecord(0x2, 0x3EC3052, 0, kSmaTx, {{0x1A00, {E(0x6000, 0x11, 16)}}}),
    };
}

inline std::vector<pdo_config_t> NetworkLiveTable(SlvNameTbl &names)
{
    CEcatNetInfo net;
    net.m_strFileName = DataPath("network.xml");
    net.LoadFromENI();
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    tbl.resize(static_cast<std::size_t>(UpdatePdoCfgTbl(net, tbl, names)));
    return tbl;
}

inline std::vector<pdo_config_t> NetworkEniTable(const char *pszFile = "network.xml")
{
    std::vector<pdo_config_t> tbl(kPdoCfgTblSize);
    int nCnt = LoadEniToConfigTbl(DataPath(pszFile), tbl);
    tbl.resize(static_cast<std::size_t>(nCnt < 0 ? 0 : nCnt));
    return tbl;
}

#endif
