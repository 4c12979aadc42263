/*
 * SiiImage.hpp - a slave's SII EEPROM image: the header checksum, the end
 * of the image as the SII editor sees it, a decoder of the standard layout
 * and the encoder the virtual chip writes its slaves' images with, both on
 * the same structures. Images are bytes (words for the encoder), 16-bit
 * words little-endian.
 *
 * Layout decoded (word addresses):
 *   0x00-0x06 configuration area (PDI control, PDI configuration, SYNC
 *             impulse length, extended PDI configuration, station alias)
 *   0x07      low byte: CRC-8 of words 0-6 (x^8 + x^2 + x + 1, initial 0xFF)
 *   0x08-0x0F vendor id, product code, revision, serial number
 *   0x14-0x1C bootstrap and standard mailbox offsets and sizes, protocols
 *   0x3E-0x3F EEPROM size (kbit - 1), version
 *   0x40 on   categories: type word, length word (in words), data; the
 *             type 0xFFFF ends the list
 *
 * The decoder reads whatever is there: a short image, a category running
 * past the end, a missing end word or an unknown category type give notes,
 * never a failure, and nothing is read outside the given bytes.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sii {

inline constexpr std::size_t kEditorBytes = 4096;      // image size of the SII editor
inline constexpr std::size_t kEndMarkerFirstWord = 127; // earlier 0xFFFF words never end an image
inline constexpr std::size_t kChecksumWord = 7;
inline constexpr std::size_t kFirstCategoryWord = 0x40;

// Category types.
inline constexpr uint16_t kCatNop = 0;
inline constexpr uint16_t kCatStrings = 10;
inline constexpr uint16_t kCatDataTypes = 20;
inline constexpr uint16_t kCatGeneral = 30;
inline constexpr uint16_t kCatFmmu = 40;
inline constexpr uint16_t kCatSyncManager = 41;
inline constexpr uint16_t kCatTxPdo = 50;
inline constexpr uint16_t kCatRxPdo = 51;
inline constexpr uint16_t kCatDc = 60;
inline constexpr uint16_t kCatEnd = 0xFFFF;

// CRC-8 (polynomial 0x07, initial 0xFF, no reflection) of the bytes.
uint8_t Crc8(std::span<const uint8_t> bytes);

// CRC-8 of the configuration area (bytes 0-13); nullopt when the image is
// shorter than the checksum word.
std::optional<uint8_t> HeaderChecksum(std::span<const uint8_t> image);
// Checksum stored in the low byte of word 7; nullopt when the image is short.
std::optional<uint8_t> StoredChecksum(std::span<const uint8_t> image);
// True when the stored checksum matches the computed one.
bool ChecksumOk(std::span<const uint8_t> image);
// Writes the computed checksum into the low byte of word 7 (the high byte is
// kept). Returns true when the image held a wrong checksum and was changed,
// false when it was already right or is too short to hold one.
bool FixChecksum(std::span<uint8_t> image);

// Index of the word that ends the image in the SII editor: the first word
// 0xFFFF at word 127 or later. nullopt when there is none.
std::optional<std::size_t> EndMarkerWord(std::span<const uint8_t> image);

struct Identity {
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    uint32_t u32Serial = 0;
};

struct Mailbox {
    uint16_t u16BootRecvOffset = 0; // master to slave
    uint16_t u16BootRecvSize = 0;
    uint16_t u16BootSendOffset = 0; // slave to master
    uint16_t u16BootSendSize = 0;
    uint16_t u16StdRecvOffset = 0;
    uint16_t u16StdRecvSize = 0;
    uint16_t u16StdSendOffset = 0;
    uint16_t u16StdSendSize = 0;
    uint16_t u16Protocols = 0; // bit 0 AoE, 1 EoE, 2 CoE, 3 FoE, 4 SoE, 5 VoE
};

struct General {
    uint8_t u8GroupIdx = 0; // string indices, 0 = none
    uint8_t u8ImageIdx = 0;
    uint8_t u8OrderIdx = 0;
    uint8_t u8NameIdx = 0;
    uint8_t u8CoeDetails = 0;
    uint8_t u8FoeDetails = 0;
    uint8_t u8EoeDetails = 0;
    uint8_t u8SoeChannels = 0;
    uint8_t u8Ds402Channels = 0;
    uint8_t u8SysmanClass = 0;
    uint8_t u8Flags = 0;
    int16_t n16CurrentOnEbusMa = 0;
    uint16_t u16PhysicalPorts = 0; // 4 bits per port
};

struct SyncManager {
    uint16_t u16StartAddress = 0;
    uint16_t u16Length = 0;
    uint8_t u8Control = 0;
    uint8_t u8Status = 0;
    uint8_t u8Enable = 0;
    uint8_t u8Type = 0; // 0 unused, 1 mailbox out, 2 mailbox in, 3 outputs, 4 inputs
};

struct PdoEntry {
    uint16_t u16Index = 0;
    uint8_t u8SubIndex = 0;
    uint8_t u8NameIdx = 0;
    uint8_t u8DataType = 0;
    uint8_t u8BitLength = 0;
    uint16_t u16Flags = 0;
};

struct Pdo {
    uint16_t u16Index = 0;
    uint8_t u8SyncManager = 0;
    uint8_t u8DcSync = 0;
    uint8_t u8NameIdx = 0;
    uint16_t u16Flags = 0;         // 0x0002 assigned at power-on, 0x0010 fixed, ...
    uint8_t u8DeclaredEntries = 0; // as the header says; entries holds what the data held
    std::vector<PdoEntry> entries;
};

// One DC operation mode of the DC category.
struct DcOpMode {
    uint32_t u32CycleTime0Ns = 0;
    uint32_t u32ShiftTime0Ns = 0;
    uint32_t u32ShiftTime1Ns = 0;
    int16_t n16Sync1CycleFactor = 0;
    uint16_t u16AssignActivate = 0; // register 0x0980
    int16_t n16Sync0CycleFactor = 0;
    uint8_t u8NameIdx = 0;
    uint8_t u8DescIdx = 0;
};

// One category as found in the image.
struct Category {
    uint16_t u16Type = 0;
    std::size_t wordOffset = 0;    // of the type word
    uint16_t u16WordLength = 0;    // as the length word says
    bool bTruncated = false;       // data runs past the end of the image
    bool bKnown = false;           // decoded below
};

struct Info {
    std::size_t byteCount = 0; // bytes given
    uint16_t u16PdiControl = 0;
    uint16_t u16PdiConfig = 0;
    uint16_t u16SyncImpulseLen = 0;
    uint16_t u16PdiConfig2 = 0;
    uint16_t u16StationAlias = 0;
    std::array<uint16_t, 2> au16Reserved{}; // words 5 and 6
    std::optional<uint8_t> storedChecksum;
    std::optional<uint8_t> computedChecksum;
    Identity identity;
    Mailbox mailbox;
    uint16_t u16SizeWord = 0; // EEPROM size in kbit - 1
    uint16_t u16Version = 0;

    std::vector<Category> categories;
    bool bEndFound = false; // category list ended with type 0xFFFF
    std::vector<std::string> strings; // string n is strings[n - 1]
    std::optional<General> general;
    std::vector<uint8_t> fmmuUsage; // 0 unused, 1 outputs, 2 inputs, 3 SM status, 0xFF none
    std::vector<SyncManager> syncManagers;
    std::vector<Pdo> txPdos;
    std::vector<Pdo> rxPdos;
    std::vector<DcOpMode> dcOpModes;
    std::vector<std::string> notes; // what did not fit the layout

    bool ChecksumOk() const { return storedChecksum && storedChecksum == computedChecksum; }
    // String n (1-based, as the categories refer to them); empty for 0 or
    // an index beyond the strings category.
    std::string String(std::size_t n) const;
};

// Decodes an image of any length (a 4096-byte editor image, a 2048-byte
// EEPROM, a file cut short).
Info Decode(std::span<const uint8_t> image);

// Readable text of a decoded image, one item per line (for the SII editor's
// side panel and the command-line tool).
std::string Describe(const Info &info);

// Name of a category type ("STRINGS", "GENERAL", ...); "unknown" otherwise.
const char *CategoryName(uint16_t u16Type);

// The words of the image these values describe, as a configuration tool
// lays it out: the header from the fields of info (word 7 gets the
// checksum of words 0-6), identity, mailbox, size and version words, then
// the categories the values hold, in this order: strings (always), general,
// FMMU, sync managers, TxPDO, RxPDO, DC, and the end word; each category's
// data must fit its length word (65535 words). The general
// category carries the group index twice, where older readers look for it
// too. Strings longer than 255 bytes are cut; a PDO declares as many
// entries as it holds. The words end with the end word: the caller decides
// the EEPROM size and fills the rest with 0xFFFF.
std::vector<uint16_t> EncodeWords(const Info &info);

} // namespace sii
