/*
 * InitParam.h - the direct sync-manager assignment of "init_param.txt".
 *
 * Each line: slave position, output bytes, input bytes, SM2 start address,
 * SM3 start address, SM2 control byte, SM3 control byte (decimal, ",").
 * The window reads the file and asks the user; this reads the text.
 */
#ifndef KYT_INIT_PARAM_H
#define KYT_INIT_PARAM_H

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

inline constexpr int kInitParamSlvCnt = 128; // slave positions 0..127
inline constexpr int kInitParamMaxLines = 128;
inline constexpr int kInitParamMaxLineLen = 255;

// The four tables, indexed by slave position.
struct InitParamTbl {
    std::array<int16_t, kInitParamSlvCnt> an16OByteSize;              // g_n16OByteSize, -1 = no entry
    std::array<int16_t, kInitParamSlvCnt> an16IByteSize;              // g_n16IByteSize, -1 = no entry
    std::array<std::array<uint16_t, 2>, kInitParamSlvCnt> au16SMAddr; // g_u16SMAddr: SM2, SM3 start address
    std::array<std::array<uint8_t, 2>, kInitParamSlvCnt> au8CtrlReg;  // g_u8CtrlReg: SM2, SM3 control byte

    InitParamTbl() { Clear(); }
    // Every position without an entry (sizes -1, addresses and bytes 0).
    void Clear();
};

// Reads the text of "init_param.txt" (at most 128 lines of at most 255
// characters; further lines are not read) into tbl.
// Returns 1 when every line held seven valid fields; 0 on a format error:
// then tbl holds no entry at all and pstrError says which line and why
// (the user is shown "File format error").
int ReadInitParam(QByteArrayView text, InitParamTbl &tbl, QString *pstrError = nullptr);

#endif
