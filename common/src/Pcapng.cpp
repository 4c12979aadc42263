/*
 * Appends pcapng blocks to a byte vector that the caller holds and writes out. Each public
 * function opens a block, adds its fields and closes it, and closing fills in the length, so
 * nothing else may be appended in between. Variable-length contents are padded to four bytes, as
 * the format requires. The caller keeps the order: section header first, then an interface before
 * the packets that refer to it.
 */
#include "kyt/common/Pcapng.hpp"

#include "kyt/common/ByteOrder.hpp"

#include <algorithm>

namespace kyt::pcapng {
namespace {

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.resize(out.size() + 2);
    // The address is taken after the resize, which may move the buffer.
    storeLe16(out.data() + out.size() - 2, v);
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    out.resize(out.size() + 4);
    storeLe32(out.data() + out.size() - 4, v);
}

void putPadded(std::vector<uint8_t> &out, std::span<const uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(out.size() + padded(bytes.size()) - bytes.size(), 0);
}

// Options longer than an option can say are cut; the names here are short.
void putTextOption(std::vector<uint8_t> &out, uint16_t code, std::string_view text)
{
    text = text.substr(0, 0xFFFF);
    put16(out, code);
    // The length leaves out the padding, so a reader gets the exact text.
    put16(out, static_cast<uint16_t>(text.size()));
    putPadded(out, {reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

void putEndOfOptions(std::vector<uint8_t> &out)
{
    put16(out, kOptEnd);
    put16(out, 0);
}

// Opens a block: type and a length slot that closeBlock fills at both ends.
std::size_t openBlock(std::vector<uint8_t> &out, uint32_t type)
{
    // An offset rather than a pointer, since the vector may move while the block grows.
    const std::size_t start = out.size();
    put32(out, type);
    put32(out, 0);
    return start;
}

void closeBlock(std::vector<uint8_t> &out, std::size_t start)
{
    // The 4 counts the trailing length, not yet written: a block without a body has 8 bytes here
    // and a total of 12.
    const auto total = static_cast<uint32_t>(out.size() - start + 4);
    storeLe32(out.data() + start + 4, total);
    put32(out, total);
}

} // namespace

void appendSectionHeader(std::vector<uint8_t> &out, std::string_view application)
{
    const std::size_t block = openBlock(out, kSectionHeaderBlock);
    put32(out, kByteOrderMagic);
    put16(out, 1);
    put16(out, 0);
    put32(out, 0xFFFFFFFF); // section length not given
    put32(out, 0xFFFFFFFF);
    putTextOption(out, kShbUserAppl, application);
    putEndOfOptions(out);
    closeBlock(out, block);
}

void appendInterface(std::vector<uint8_t> &out, uint16_t linkType, std::string_view name,
                     std::string_view description)
{
    const std::size_t block = openBlock(out, kInterfaceBlock);
    put16(out, linkType);
    put16(out, 0);
    put32(out, 0); // snap length: none
    putTextOption(out, kIfName, name);
    putTextOption(out, kIfDescription, description);
    putEndOfOptions(out);
    closeBlock(out, block);
}

void appendPacket(std::vector<uint8_t> &out, uint32_t interfaceId, uint64_t timeUs,
                  std::initializer_list<std::span<const uint8_t>> parts)
{
    std::size_t original = 0;
    for (const auto part : parts)
        original += part.size();
    const std::size_t captured = std::min<std::size_t>(original, kMaxCapturedBytes);

    const std::size_t block = openBlock(out, kEnhancedPacketBlock);
    put32(out, interfaceId);
    // The high half goes first, although each half is little-endian in itself.
    put32(out, static_cast<uint32_t>(timeUs >> 32));
    put32(out, static_cast<uint32_t>(timeUs));
    put32(out, static_cast<uint32_t>(captured));
    // The uncut size, so that a reader can tell a packet was cut.
    put32(out, static_cast<uint32_t>(std::min<std::size_t>(original, 0xFFFFFFFF)));
    std::size_t left = captured;
    for (const auto part : parts) {
        // Parts share what is left: with 20, 200000 and 200000 bytes, the last gets 62124 of the
        // 262144.
        const std::size_t n = std::min(left, part.size());
        out.insert(out.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        left -= n;
    }
    out.resize(out.size() + padded(captured) - captured, 0);
    closeBlock(out, block);
}

} // namespace kyt::pcapng
