/*
 * EcatNetInfo.h - the workbench's network model and its ENI reader.
 *
 * The model is plain data: the slaves in bus order, each with its identity
 * and process data (PDO assignment of SM0..7, PDO records per direction,
 * mapped entries per PDO). It is filled either from an ENI file
 * (CEcatNetInfo::LoadFromENI) or by the live scan, which uses the same Add*
 * operations. Every record is owned by its parent; destroying the network
 * releases everything below it.
 *
 * Directions: 0 = RxPDO (outputs, SM2), 1 = TxPDO (inputs, SM3).
 */
#ifndef KYT_ECAT_NET_INFO_H
#define KYT_ECAT_NET_INFO_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "kyt/common/CoeInitCmds.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kyt::desc::eni {
struct Slave;
}

inline constexpr int kEniDirCnt = 2;         // RxPDO, TxPDO
inline constexpr int kEniSmCnt = 8;          // sync managers per slave
inline constexpr int kEniSmPdoMax = 16;      // PDO indices per sync manager
inline constexpr uint16_t kCoeProtocol = 0x0004; // mailbox protocol bit of CoE

// One mapped object of a PDO.
class CEniPdoEntry {
public:
    uint16_t m_u16Index = 0;
    uint8_t m_u8SubIndex = 0;
    QString m_strName;
    QString m_strComment;
    QString m_strDataType;
    uint32_t m_u32Signed = 0; // 1 when the data type does not begin with "U"

    // Stores the bit length and byte length (bits / 8, rounded down) and
    // allocates a zeroed value buffer of 1, 2, 4 or 8 bytes. Returns bits.
    int SetBitLen(uint8_t u8Bits);
    int GetBitLen() const { return m_u8BitLen; }
    int GetByteLen() const { return m_u8ByteLen; }
    // Current value in the process image; empty until SetBitLen.
    std::span<uint8_t> Value() { return m_au8Value; }
    std::span<const uint8_t> Value() const { return m_au8Value; }

private:
    uint8_t m_u8BitLen = 0;
    uint8_t m_u8ByteLen = 0;
    std::vector<uint8_t> m_au8Value;
};

// One PDO of one direction.
class CEniPdo {
public:
    uint32_t m_u32Fixed = 1; // 1 = mapping cannot be changed
    uint16_t m_u16Index = 0;
    int m_nSm = -1; // sync manager of the ENI's Sm attribute, -1 without one
    QString m_strName; // from the ENI, the SII or the ESI library; empty when none names it

    // Appends a zeroed entry and makes it the current one.
    // Returns the new entry count, or -1 when no memory is available.
    int AddEntry();
    int GetEntryCnt() const { return static_cast<int>(m_apEntry.size()); }
    // Entry at position i, or nullptr when i is out of range.
    CEniPdoEntry *GetEntryPtr(int i);
    const CEniPdoEntry *GetEntryPtr(int i) const;
    // The entry last added, or nullptr.
    CEniPdoEntry *CurEntry() { return m_apEntry.empty() ? nullptr : m_apEntry.back().get(); }

private:
    std::vector<std::unique_ptr<CEniPdoEntry>> m_apEntry;
};

// Process data of one slave.
class CEniProcessData {
public:
    uint8_t m_u8SendBitStart = 0;
    uint8_t m_u8SendBitLen = 0;
    uint8_t m_u8RecvBitStart = 0;
    uint8_t m_u8RecvBitLen = 0;

    // Appends a new PDO (fixed = 1, index 0, no entries) to direction dir and
    // makes it that direction's current PDO. Returns the new PDO count of the
    // direction, -1 for a direction other than 0/1 or when out of memory.
    int AddPdo(int nDir);
    // First PDO of direction dir with that index, or nullptr.
    CEniPdo *FindPdo(int nDir, uint16_t u16Index);
    const CEniPdo *FindPdo(int nDir, uint16_t u16Index) const;
    int GetPdoCnt(int nDir) const;
    CEniPdo *GetPdoPtr(int nDir, int i);
    const CEniPdo *GetPdoPtr(int nDir, int i) const;
    // The PDO last added to direction dir, or nullptr.
    CEniPdo *CurPdo(int nDir);

    // Appends a PDO index to the assignment list of sync manager sm.
    // Returns the new count; -1 when sm is above 7; -2 when the list already
    // holds 16 indices (the list is left as it was).
    int AddSmPdo(int nSm, uint16_t u16Index);
    int GetSmPdoCnt(int nSm) const;
    // Assigned PDO indices of sync manager sm in assignment order.
    std::span<const uint16_t> SmPdo(int nSm) const;

private:
    std::array<uint32_t, kEniSmCnt> m_au32SmPdoCnt{};
    std::array<std::array<uint16_t, kEniSmPdoMax>, kEniSmCnt> m_au16SmPdoIdx{};
    std::array<std::vector<std::unique_ptr<CEniPdo>>, kEniDirCnt> m_apPdo;
};

// One slave.
class CEniSlave {
public:
    QString m_strName;
    uint16_t m_u16MbxProtocols = 0; // filled by the live scan only
    uint16_t m_u16AutoIncAddr = 0;  // slave n of the bus: 0x10000 - n
    uint32_t m_u32VendorId = 0;
    uint32_t m_u32ProductCode = 0;
    uint32_t m_u32Revision = 0;
    CEniProcessData m_ProcessData;
    QString m_strMbxProtocol; // text of the ENI mailbox protocol element
    // CoE init commands of the ENI file (Mailbox/CoE/InitCmds), in file order.
    std::vector<kyt::common::CoeInitCmd> m_aInitCmds;
};

// Why a load gave no usable result, and what it had to leave out.
struct EniReport {
    bool bParseError = false; // malformed XML; the model was discarded
    qint64 n64Line = 0;       // position of the parse error
    qint64 n64Column = 0;
    QString strError;         // empty when the file gave something usable
    QStringList astrWarnings; // values or PDOs that were left out

    // One text for the user: the error (with line and column) and warnings.
    QString Text() const;
};

// The network.
class CEcatNetInfo {
public:
    QString m_strFileName; // ENI file that LoadFromENI reads

    CEcatNetInfo() = default;
    CEcatNetInfo(const CEcatNetInfo &) = delete;
    CEcatNetInfo &operator=(const CEcatNetInfo &) = delete;

    // Appends an empty slave and makes it the current one.
    // Returns the new slave count, or -1 when no memory is available.
    int AddSlv();
    // Slave at position i (0 = first), or nullptr when out of range.
    CEniSlave *GetSlvPtr(int i);
    const CEniSlave *GetSlvPtr(int i) const;
    int GetSlvCnt() const { return static_cast<int>(m_apSlv.size()); }
    // The slave last added, or nullptr.
    CEniSlave *CurSlv() { return m_apSlv.empty() ? nullptr : m_apSlv.back().get(); }

    // Reads the file named by m_strFileName into this network.
    // Returns 0 when the file was read (a file without slaves included),
    // -1 when it cannot be opened, -2 when it is not well-formed XML: then
    // the model is discarded as a whole (the network is left empty). A
    // self-closing element counts as opened and closed; values that have no
    // slave, PDO or entry to go to are ignored. pReport, when given,
    // receives the reason for an empty or failed load and what was ignored.
    int LoadFromENI(EniReport *pReport = nullptr);
    // As LoadFromENI, from ENI text already in memory.
    int LoadFromEniData(const QByteArray &data, EniReport *pReport = nullptr);

private:
    int Load(const QByteArray &data, EniReport *pReport);
    // A slave of the file appended as the model's record.
    void AddFromEni(const kyt::desc::eni::Slave &in);
    void Clear();
    // Send (0) or Recv (1) bit length of the current slave in full; the
    // model keeps only its low 8 bits.
    int32_t &ProcessDataBits(int nDir)
    {
        m_anProcessDataBits.resize(static_cast<std::size_t>(GetSlvCnt()));
        return m_anProcessDataBits.back()[static_cast<std::size_t>(nDir)];
    }
    void WarnMissingAssignment();
    // Where ProcessData assigns nothing to SM2/SM3, the assignment comes
    // from the CoE init commands, else from the PDOs' Sm attributes; PDOs
    // that only the init commands map get records.
    void CompleteFromInitCmds(int nSlv, CEniSlave &slv);

    std::vector<std::unique_ptr<CEniSlave>> m_apSlv;
    int m_nIgnoredValues = 0; // values without an owning record
    QStringList m_astrWarnings; // of the current load
    std::vector<std::array<int32_t, 2>> m_anProcessDataBits; // per slave of the current load
};

// ENI number: "#x..." or "0x..." is unsigned hexadecimal, anything else
// decimal from the leading digits (optional sign); 0 when unparsable.
uint32_t EniNumber(QStringView text);
// The same number, kept modulo 2^32 as a signed value: real files write
// ids, sizes and bit lengths in any of the three forms too.
int32_t EniDecimal(QStringView text);

#endif
