#include "kyt/services/SiiStore.h"

#include "kyt/services/SiiPdoRead.h"

#include <cstdio>

namespace kyt::services {

const SiiStore::Entry *SiiStore::entry(uint8_t u8Slave, const DeviceIdentity &identity)
{
    const bool bShared = identity.u32VendorId != 0 || identity.u32ProductCode != 0;
    if (bShared) {
        if (const auto known = m_byDevice.find(identity); known != m_byDevice.end())
            return &known->second;
    } else if (const auto known = m_bySlave.find(u8Slave); known != m_bySlave.end()) {
        return &known->second;
    }
    if (m_failed.contains(u8Slave))
        return nullptr;
    ++m_nReads;
    std::optional<std::vector<uint8_t>> image;
    std::string strError;
    if (m_reading == SiiReading::PdoCategories) {
        const auto readWord = [this, u8Slave](uint16_t w) { return readSiiWord(u8Slave, w, m_u32Timeout); };
        image = ReadPdoCategories(readWord, strError);
    } else {
        SiiReadResult read = readSii(u8Slave, {}, kSiiImageBytes, m_u32Timeout);
        if (read.end == TransferEnd::Done) {
            image = std::move(read.image);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "word 0x%04zX not read (%d)", read.failedWord, read.nResult);
            strError = text;
        }
    }
    if (!image) {
        m_failed.emplace(u8Slave, strError);
        return nullptr;
    }
    Entry e{std::move(*image), {}};
    e.info = sii::Decode(e.image);
    if (bShared)
        return &m_byDevice.emplace(identity, std::move(e)).first->second;
    return &m_bySlave.emplace(u8Slave, std::move(e)).first->second;
}

const sii::Info *SiiStore::info(uint8_t u8Slave, const DeviceIdentity &identity)
{
    const Entry *e = entry(u8Slave, identity);
    return e ? &e->info : nullptr;
}

const std::vector<uint8_t> *SiiStore::image(uint8_t u8Slave, const DeviceIdentity &identity)
{
    const Entry *e = entry(u8Slave, identity);
    return e ? &e->image : nullptr;
}

std::string SiiStore::error(uint8_t u8Slave) const
{
    const auto it = m_failed.find(u8Slave);
    return it == m_failed.end() ? std::string{} : it->second;
}

} // namespace kyt::services
