// The chip's object-dictionary list memory: area 0 holds the object list
// of one slave and the current object description, area 1 the current
// entry description (little-endian):
//
//   area 0:  0 u16 list type (1, all objects)   2 u16 number of objects
//            4 + 2p u16 index at list position p (p < 1022)
//            0x800 u16 index of the current object  0x802 u16 0
//            0x804 u16 data type  0x806 u8 object code  0x807 u8 highest
//            subindex  0x808 41 bytes name (zero-padded, cut at 40)
//   area 1:  0 u8 subindex  1 u8 0  2 u8 value information (0: the chip
//            asks for no unit, default, minimum or maximum)  3 u8 0
//            4 u16 data type  6 u16 bit length  8 u16 object access
//            10 41 bytes name
//
// Sub-codes of 0x4D: 3 allocate (zeroed), 4 free, 5 read the list of the
// slave in data 3 - 1, 6 describe the object at the list position in data
// 0/1, 7 describe its entry at the subindex in data 2. Reads need the
// memory allocated, a slave whose mailbox answers and a position and
// subindex that exist, else the command fails (error bit 3). Field reads
// (0x4E) need the memory allocated and a field within its area, else the
// command-error bit 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyt::sim::network {

struct ObjectListMemory {
    static constexpr std::size_t kObjectArea = 0x808 + 41;
    static constexpr std::size_t kEntryArea = 10 + 41;
    static constexpr std::size_t kMaxObjects = 1022;

    bool allocated = false;
    int slave = -1;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> objects = std::vector<uint8_t>(kObjectArea, 0);
    std::vector<uint8_t> entry = std::vector<uint8_t>(kEntryArea, 0);
};

} // namespace kyt::sim::network
