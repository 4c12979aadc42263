/*
 * PdoCodeGen.h - C source for users' firmware from PDO configuration tables.
 *
 *  - "KytPdoConfig.c" (+ "CngTbl.bin" beside it): the table as
 *    PDO_CONFIG_HEAD initialisers and KYT_ConfigPDO_CodeCen(), which
 *    downloads every record that has PDOs;
 *  - "KytPdoDefine.h": packed structures of each slave's process image.
 *
 * Both text files use CR LF line ends. Files are replaced only when the
 * whole content was generated: a failure leaves them as they were.
 */
#ifndef KYT_PDO_CODE_GEN_H
#define KYT_PDO_CODE_GEN_H

#include "PdoConfTbl.h"

#include <QString>

// Writes the configuration source at strPath and "CngTbl.bin" in its folder.
// pTbl holds nCnt records. Returns nCnt; -1 when pTbl is null, nCnt is
// negative, a record is inconsistent (more than 16 PDOs or 256 entries) or a
// file cannot be written; pstrError then says why and nothing is written.
int GenConfigCode(const QString &strPath, const pdo_config_t *pTbl, int nCnt, QString *pstrError = nullptr);

// Writes the structure header at strPath from a paired table (record 2s:
// RxPDOs, 2s+1: TxPDOs of slave s) of nSlvCnt slaves, names from
// astrNames[2s]. Padding entries (object index 0) get their sub-index
// renumbered in pTbl (a running number over the header) on success.
// Returns nSlvCnt; -1 when pTbl is null, nSlvCnt is negative, the file cannot
// be written, an entry has an unsupported bit length, a bit-field group
// passes 64 bits or a record is inconsistent; -2 when a bit-field group is
// still open at the end of a structure; -3 when a PDO follows a PDO without
// entries. On failure pstrError says why and neither file nor table change.
// Entries of bit length 0 take no room and get no member.
int GenHeadFile(const QString &strPath, pdo_config_t *pTbl, int nSlvCnt, const SlvNameTbl &astrNames = SlvName,
                QString *pstrError = nullptr);

#endif
