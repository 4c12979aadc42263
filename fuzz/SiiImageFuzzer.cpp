// SII image decoding on any bytes: a 2048-byte EEPROM, an editor image, a
// file cut short, or garbage; what was decoded, written again, must decode
// to the same.
#include "kyt/desc/SiiImage.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::span<const uint8_t> image(data, size);
    const sii::Info info = sii::Decode(image);
    sii::Describe(info);
    for (std::size_t n = 0; n <= info.strings.size() + 1; ++n)
        info.String(n);
    sii::EndMarkerWord(image);
    std::vector<uint8_t> copy(data, data + size);
    if (sii::FixChecksum(copy) && !sii::ChecksumOk(copy))
        __builtin_trap(); // a fixed checksum must check
    // Beyond the 16-bit word addresses of an EEPROM one category could
    // outgrow its length word; nothing that large is written.
    if (size > 2 * 0xFFFF)
        return 0;
    std::vector<uint8_t> again;
    for (const uint16_t w : sii::EncodeWords(info))
        again.insert(again.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    const sii::Info back = sii::Decode(again);
    if (!back.bEndFound || !back.ChecksumOk() || back.strings != info.strings ||
        back.identity.u32Serial != info.identity.u32Serial || back.txPdos.size() != info.txPdos.size() ||
        back.rxPdos.size() != info.rxPdos.size() || back.syncManagers.size() != info.syncManagers.size())
        __builtin_trap();
    return 0;
}
