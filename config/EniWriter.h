/*
 * EniWriter.h - a network configuration as it is written to an ENI file,
 * made from the live network and the ESI library, and the writer.
 *
 * The configuration keeps per slave every PDO the device offers and the
 * ones assigned to the outputs (SM2) and inputs (SM3), so that a window can
 * offer the others and check the device's Mandatory and Exclude rules.
 * The written file has EtherCATConfig/Config with Master, one Slave each
 * (Info, ProcessData, Mailbox with the CoE init commands that set the PDO
 * assignment and mapping in PREOP->SAFEOP) and ProcessImage with one
 * variable per mapped entry at its bit offset.
 */
#ifndef KYT_ENI_WRITER_H
#define KYT_ENI_WRITER_H

#include "EcatNetInfo.h"
#include "EsiLibrary.h"
#include "kyt/desc/SiiImage.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct EniEntryCfg {
    uint16_t u16Index = 0; // 0: padding
    uint8_t u8SubIndex = 0;
    uint8_t u8BitLen = 0;
    QString strName;
    QString strDataType;
};

struct EniPdoCfg {
    uint16_t u16Index = 0;
    QString strName;
    bool bFixed = false;     // mapping cannot be changed: assigned, never remapped
    bool bMandatory = false;
    std::vector<uint16_t> au16Exclude;
    std::vector<EniEntryCfg> aEntry;

    uint32_t BitLen() const;
};

struct EniSmCfg {
    uint16_t u16Start = 0;
    uint16_t u16Length = 0;
    uint8_t u8Control = 0;
    bool bEnable = true;
};

struct EniSlaveCfg {
    QString strName;
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    uint16_t u16MbxProtocols = 0; // CoE 0x0004, ...
    std::optional<EniSmCfg> mbxOut, mbxIn; // mailbox sync managers
    std::array<EniSmCfg, 2> aSm{};         // outputs (SM2), inputs (SM3)
    std::array<std::vector<EniPdoCfg>, 2> aPdo; // every PDO of the device, per direction
    std::array<std::vector<uint16_t>, 2> aAssign; // the assigned ones in order
    bool bPdoAssign = false; // init commands set the assignment
    bool bPdoConfig = false; // init commands set the mapping of PDOs that are not fixed
    QString strSource;       // where the description came from (ESI file, SII, the slave)

    const EniPdoCfg *FindPdo(int nDir, uint16_t u16Index) const;
    // Bits of the assigned PDOs of a direction.
    uint32_t BitLen(int nDir) const;
    // Why the assignment breaks the device's rules (mandatory PDO missing,
    // excluded pair, unknown PDO, more than 16 PDOs); empty when it keeps them.
    QString CheckAssignment() const;
    // A user's choice of one PDO, keeping the rules: assigning a PDO drops
    // the assigned ones it excludes (or that exclude it), a mandatory PDO
    // stays, at most 16 per direction. The assignment keeps the device's
    // PDO order. false with the reason when the choice is refused.
    bool SetAssigned(int nDir, uint16_t u16Pdo, bool bOn, QString *pstrWhy = nullptr);
};

struct EniNetworkCfg {
    QString strMasterName = QStringLiteral("KYT-ZQ");
    std::vector<EniSlaveCfg> aSlave;
};

// What the scan found of one slave.
struct ScannedSlave {
    const CEniSlave *pLive = nullptr;      // identity, name, mailbox protocols, PDOs read from the slave
    std::optional<sii::Info> sii;          // its SII image, when it could be read
};

// One slave's configuration: from the ESI library when it has the device
// (exact revision, else the nearest with a warning), else a generic slave
// from its SII image (PDO categories) or, without those, from the PDOs the
// slave reported. The assignment is the ESI's default (Sm attributes and
// Mandatory, Exclude respected) or what the slave has now.
EniSlaveCfg BuildSlaveCfg(int nPosition, const ScannedSlave &scanned, const kyt::esi::Library *pLibrary,
                          QStringList &astrWarnings);
// The same from a given ESI device (a warning when its revision is not the slave's).
EniSlaveCfg BuildSlaveCfgFromDevice(int nPosition, const ScannedSlave &scanned, const kyt::esi::Device &device,
                                    QStringList &astrWarnings);
EniNetworkCfg BuildNetworkCfg(const std::vector<ScannedSlave> &aScanned, const kyt::esi::Library *pLibrary,
                              QStringList &astrWarnings);

// The ENI document. Slave names and texts are escaped by the XML writer.
QByteArray WriteEni(const EniNetworkCfg &net);

#endif
