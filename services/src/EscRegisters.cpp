#include "kyt/services/EscRegisters.h"

#include "KytUsrDriver.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace kyt::services {

namespace {

enum EscCommand : uint16_t { kEscAprd = 1, kEscApwr = 2 };
// The chip's reply: the data, then the working counter.
constexpr std::size_t kMaxDatagramData = SPI_DATA_SIZE_MAX - 20 - 2;

std::mutex &escDatagramLock()
{
    static std::mutex m;
    return m;
}

bool escDatagram(uint16_t u16Command, int nPosition, uint16_t u16Address, std::span<const uint8_t> sent,
              std::span<uint8_t> out, std::size_t length)
{
    if (nPosition < 0 || nPosition > 0xFFFF || length > kMaxDatagramData)
        return false;
    std::array<uint8_t, SPI_DATA_SIZE_MAX> buf{};
    std::copy(sent.begin(), sent.end(), buf.begin());
    std::lock_guard lock(escDatagramLock());
    if (KYT_EcatDatagramReq(u16Command, static_cast<uint16_t>(nPosition), u16Address, 0,
                            static_cast<uint16_t>(length), 0, buf.data()) != 1)
        return false;
    buf.fill(0);
    if (KYT_EcatDatagramGet(buf.data()) != 1)
        return false;
    if (static_cast<uint16_t>(buf[length] | buf[length + 1] << 8) == 0)
        return false;
    std::copy_n(buf.begin(), out.size(), out.begin());
    return true;
}

} // namespace

bool readRegisters(int nPosition, uint16_t u16Address, std::span<uint8_t> out)
{
    return escDatagram(kEscAprd, nPosition, u16Address, {}, out, out.size());
}

bool writeRegisters(int nPosition, uint16_t u16Address, std::span<const uint8_t> data)
{
    return escDatagram(kEscApwr, nPosition, u16Address, data, {}, data.size());
}

} // namespace kyt::services
