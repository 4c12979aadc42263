// SII image decoding on any bytes: a 2048-byte EEPROM, an editor image, a
// file cut short, or garbage.
#include "kyt/desc/SiiImage.hpp"

#include <cstddef>
#include <cstdint>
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
    return 0;
}
