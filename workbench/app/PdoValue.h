/*
 * PdoValue.h - the rules for process-data values, free of widgets: where an
 * entry's bits sit in a process image, how its value is shown in the trees
 * and in the output editor, and how a value is written back at any bit
 * offset. Images are little-endian bit streams: bit 0 of byte 0 is bit 0.
 */
#ifndef KYT_PDO_VALUE_H
#define KYT_PDO_VALUE_H

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

inline constexpr int kPdoMaxBitLen = 64; // longest entry a value can hold

// Signed size of a CiA 402 drive object for the four axis ranges 0x60xx,
// 0x70xx, 0x80xx, 0x90xx: negative for signed types, positive for
// unsigned, 0 for any other object or any sub-index other than 0.
int KYT_GetObjInfo(uint16_t u16Index, uint8_t u8SubIndex);

// Smallest of 8, 16, 32, 64 that holds nBitLen bits; 0 above 64.
int PdoDisplayWidth(int nBitLen);

// The nBitLen bits from bit nBitOffset of the image, zero-extended.
// Empty when the entry is longer than 64 bits, has a negative offset or
// length, or reaches past the image.
std::optional<uint64_t> ExtractPdoValue(std::span<const uint8_t> image, int nBitOffset, int nBitLen);

// Text of a value in the trees. hex: "0x" and 2, 4, 8 or 16 digits by the
// display width; decimal otherwise. With bSigned the value is taken as a
// signed integer of the display width; without it 8- and 16-bit values
// are unsigned while 32- and 64-bit values are still shown signed.
// Empty for an entry longer than 64 bits (the text is then left alone).
QString PdoValueText(uint64_t u64Value, int nBitLen, bool bHex, bool bSigned);

// The number the decimal text shows, for plotting.
int64_t PdoValueNumber(uint64_t u64Value, int nBitLen, bool bSigned);

// Writes the low nBitLen bits of the value at bit nBitOffset, leaving every
// other bit of the image as it was. Entries of up to 64 bits are written
// at any offset (a 64-bit entry off a byte boundary spans nine bytes).
// Returns false, writing nothing, for a length outside 1..64 or an entry
// that reaches past the image.
bool WritePdoBits(std::span<uint8_t> image, int nBitOffset, int nBitLen, uint64_t u64Value);

// ---- Output editor ---------------------------------------------------

// Bytes of the editor's value for an entry of nBitLen bits: 1, 2, 4 or 8.
int PdoDataSize(int nBitLen);

// Editor text of the low u8Size bytes of a value: "%X" in hex, "%d"
// otherwise; signed 8/16/32-bit with bSigned, else unsigned 8/16-bit and
// signed 32-bit. 8-byte values: "%llX", "%lld" signed, "%llu" unsigned.
QString EditorValueText(uint64_t u64Value, int nDataSize, bool bHex, bool bSigned);

// Value of the editor's text: unsigned hexadecimal with bHex, else signed
// decimal; only leading digits count, anything else gives 0. The result is
// cut to the low nDataSize bytes.
uint64_t ParseEditorText(const QString &strText, int nDataSize, bool bHex);

// Slider range of a drive target: v - 10000 .. v + 10000 for a signed
// entry, 0 .. v + 10000 for an unsigned one, held inside the int range.
struct SliderRange {
    int nMin = 0;
    int nMax = 0;
};
SliderRange EditorSliderRange(int64_t n64Value, bool bSigned);
// The slider's centre v: the 16-bit value for target torque (0x6071), the
// 32-bit value for the others, signed or unsigned as the entry is.
int64_t EditorSliderValue(uint64_t u64Value, uint16_t u16ObjIdx, bool bSigned);

// Which control the editor offers for an object index (bits 8..11 cleared).
enum class EditorMode { Text = 0, Slider = 1, List = 2 };
EditorMode EditorModeOf(uint16_t u16ObjIdx);

// Controlword commands of the editor's list, in list order.
struct ControlwordCmd {
    const char *pszText;
    uint16_t u16Value;
};
std::span<const ControlwordCmd> ControlwordCmds();
// Position of a value in the list, or -1.
int ControlwordIndexOf(uint16_t u16Value);

#endif
