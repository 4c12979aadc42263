// The SII images of a network, read at their first use and once per device
// identity: slaves of one vendor, product code and revision share their
// descriptions (PDOs, strings), so a line of identical terminals costs one
// read of a word per request. A slave without an identity (all zeros) is
// read for itself. One store lives for one look at the network: an image
// written meanwhile is not seen.
//
// A store reads whole images (up to the end marker), or, for the live scan,
// only what it takes of them: the category list with the STRINGS, TXPDO
// and RXPDO data, so that a line of terminals opens faster.
#pragma once

#include "kyt/desc/SiiImage.hpp"
#include "kyt/services/Sii.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace kyt::services {

struct DeviceIdentity {
    uint32_t u32VendorId = 0;
    uint32_t u32ProductCode = 0;
    uint32_t u32Revision = 0;
    auto operator<=>(const DeviceIdentity &) const = default;
};

enum class SiiReading {
    Image,        // words 0 up to the end marker, at most kSiiImageBytes
    PdoCategories // ReadPdoCategories: the header words left as zeros
};

class SiiStore {
public:
    explicit SiiStore(uint32_t u32Timeout = kSiiScanTimeout, SiiReading reading = SiiReading::Image)
        : m_u32Timeout(u32Timeout), m_reading(reading)
    {
    }

    // The decoded image of the slave; null when it could not be read (the
    // failure is kept: the slave is not asked again, and error() says why).
    const sii::Info *info(uint8_t u8Slave, const DeviceIdentity &identity);
    // The image as read (see SiiReading); null as for info().
    const std::vector<uint8_t> *image(uint8_t u8Slave, const DeviceIdentity &identity);
    // Why the slave's image is missing ("word 0x0012 not read (-2)", or the
    // category walk's reason); empty
    // when it was read or never asked for.
    std::string error(uint8_t u8Slave) const;
    // Word-by-word reads this store has made (a test's measure of sharing).
    std::size_t readsMade() const { return m_nReads; }

private:
    struct Entry {
        std::vector<uint8_t> image;
        sii::Info info;
    };
    const Entry *entry(uint8_t u8Slave, const DeviceIdentity &identity);

    uint32_t m_u32Timeout;
    SiiReading m_reading;
    std::size_t m_nReads = 0;
    std::map<DeviceIdentity, Entry> m_byDevice;
    std::map<uint8_t, Entry> m_bySlave; // slaves without an identity
    std::map<uint8_t, std::string> m_failed;
};

} // namespace kyt::services
