// CoE SDO upload and download on one slave, with the rules a CoE slave
// enforces; a refusal carries its SDO abort code.
//
// - Reads and writes follow each entry's access bits for the current AL
//   state: no read or write bit at all is 0x06010001 / 0x06010002, one
//   that excludes the current state is 0x08000022 (so PDO assignment and
//   mapping, writable in PREOP only, refuse SAFEOP and OP this way).
// - Missing object 0x06020000, missing subindex 0x06090011; a write whose
//   size is not the entry's is 0x06070012 (longer) or 0x06070013 (shorter).
// - PDO mapping (0x1600-0x17FF, 0x1A00-0x1BFF) and assignment objects
//   (0x1C12, 0x1C13): a subindex above 0 is writable only while subindex 0
//   is 0 (0x06010003); a mapping entry must name an existing entry mappable
//   in that direction with its own bit length, or a gap (0x06040041); an
//   assignment entry must name an existing PDO of that direction
//   (0x06090030); subindex 0 may not exceed the highest subindex
//   (0x06090031) and is checked against the entries it brings into use.
// - Complete access covers subindex 0 (8 bits, padded to 16) when it starts
//   there, then subindex 1 up to the number of entries in use, packed bit
//   by bit; it starts at subindex 0 or 1 (else 0x06010000); a download must
//   carry exactly that many bytes (0x06070010) and applies all or nothing.
// - A slave without CoE, one that is dropped out, in INIT or in Bootstrap
//   gives no answer at all.
#pragma once

#include "Slave.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kyt::sim::network {

namespace sdo {
inline constexpr uint32_t kUnsupportedAccess = 0x06010000;
inline constexpr uint32_t kWriteOnly = 0x06010001;
inline constexpr uint32_t kReadOnly = 0x06010002;
inline constexpr uint32_t kSubindexZeroFirst = 0x06010003;
inline constexpr uint32_t kNoObject = 0x06020000;
inline constexpr uint32_t kNotMappable = 0x06040041;
inline constexpr uint32_t kLengthMismatch = 0x06070010;
inline constexpr uint32_t kTooLong = 0x06070012;
inline constexpr uint32_t kTooShort = 0x06070013;
inline constexpr uint32_t kNoSubindex = 0x06090011;
inline constexpr uint32_t kValueRange = 0x06090030;
inline constexpr uint32_t kValueTooHigh = 0x06090031;
inline constexpr uint32_t kDeviceState = 0x08000022;
} // namespace sdo

struct SdoOutcome {
    bool answered = false;
    uint32_t abortCode = 0;
    std::vector<uint8_t> data; // upload result

    bool ok() const { return answered && abortCode == 0; }
};

SdoOutcome sdoUpload(const Slave &slave, uint16_t index, uint8_t subindex, bool completeAccess);
SdoOutcome sdoDownload(Slave &slave, uint16_t index, uint8_t subindex, bool completeAccess,
                       std::span<const uint8_t> data);

} // namespace kyt::sim::network
