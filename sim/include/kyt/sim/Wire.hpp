// The frame layout as the chip sees it: fixed words, geometry, header
// offsets and the bits of the two status bytes. Multi-byte fields are
// little-endian on the wire.
#pragma once

#include "kyt/common/ByteOrder.hpp"

#include <cstddef>
#include <cstdint>

namespace kyt::sim::wire {

inline constexpr uint32_t kSync = 0xA1A2A3A4u;        // header bytes 0-3 of both frames
inline constexpr uint32_t kTail = 0x56575859u;        // last four bytes of both frames
inline constexpr uint32_t kCheckNone = 0x12345678u;   // check word while CRC-32 is off
inline constexpr uint32_t kCheckNotReady = 0x87654321u;

inline constexpr std::size_t kHeadSize = 24;
inline constexpr std::size_t kOverhead = 32; // header + check word + tail
inline constexpr std::size_t kDefaultDataSize = 992;
inline constexpr std::size_t kMaxDataSize = 1408;
// The chip's own longest reply (firmware version, 20 bytes) must fit.
inline constexpr std::size_t kMinDataSize = 32;
inline constexpr std::size_t kMaxPackSize = kMaxDataSize + kOverhead;

// Command frame header.
namespace cmd {
inline constexpr std::size_t kData0 = 4; // argument bytes 4..7
inline constexpr std::size_t kReserve = 8;
inline constexpr std::size_t kCtrl = 10;
inline constexpr std::size_t kIdx = 11;
inline constexpr std::size_t kCode = 12;
inline constexpr std::size_t kParam = 13;
inline constexpr std::size_t kSize = 14;
} // namespace cmd

// Return frame header.
namespace ret {
inline constexpr std::size_t kCrcErrCnt = 4;
inline constexpr std::size_t kWkcErrCnt = 5;
inline constexpr std::size_t kTxFifoCnt = 6;
inline constexpr std::size_t kRxFifoCnt = 7;
inline constexpr std::size_t kEcState = 8;
inline constexpr std::size_t kErrorStatus = 9;
inline constexpr std::size_t kStatus = 10;
inline constexpr std::size_t kIdx = 11;
inline constexpr std::size_t kCode = 12;
inline constexpr std::size_t kReturn = 13;
inline constexpr std::size_t kSize = 14;
} // namespace ret

// u8ErrorStatus
inline constexpr uint8_t kErrLink = 0x01;
inline constexpr uint8_t kErrAsync = 0x08;
inline constexpr uint8_t kErrSpi = 0x10;
inline constexpr uint8_t kErrFifo = 0x20;
inline constexpr uint8_t kErrCrc = 0x40;
inline constexpr uint8_t kErrCmd = 0x80;
inline constexpr uint8_t kErrMask = 0xF8;

// u8Status
inline constexpr uint8_t kStsCrc32 = 0x03;
inline constexpr uint8_t kStsDcStable = 0x04;
inline constexpr uint8_t kStsWire = 0x08;
inline constexpr uint8_t kStsNetUp = 0x10;
inline constexpr uint8_t kStsNoEval = 0x20;
inline constexpr uint8_t kStsSlavesAlive = 0x40;
inline constexpr uint8_t kStsBusy = 0x80;

// Command codes the chip itself serves (the network services add theirs).
inline constexpr uint8_t kCmdInfo = 0x00;
inline constexpr uint8_t kCmdSpiSizeGet = 0x14;
inline constexpr uint8_t kCmdSpiSizeSet = 0x17;
inline constexpr uint8_t kCmdCrcType = 0x19;
inline constexpr uint8_t kCmdFwVersion = 0x38;
inline constexpr uint8_t kCmdSpecial = 0x4B;
inline constexpr uint8_t kCmdReset = 0x7F;

inline constexpr uint8_t kCrcTypeNone = 0;
inline constexpr uint8_t kCrcType32 = 3;

using kyt::loadLe16;
using kyt::loadLe32;
using kyt::storeLe16;
using kyt::storeLe32;

} // namespace kyt::sim::wire
