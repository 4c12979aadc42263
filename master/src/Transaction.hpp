// One command transaction: holds the library lock from the first field it
// writes to the last reply field its owner reads, sets the command code,
// clears u16Size and advances the index. A KYT_* function then sets the
// fields its command needs and runs one pattern:
//
//     Transaction t(KYT_CMD_STATE_SET);
//     t.param(slave).args(state).ctrl(CmdFrame::ctrl() | 1);
//     return t.execute(3000);
#pragma once

#include "Exchange.hpp"
#include "Frames.hpp"
#include "LibraryLock.hpp"

#include <cstring>
#include <mutex>

namespace kyt::drv {

class Transaction {
public:
    explicit Transaction(uint8_t cmd) : lock_(LibraryLock::hold())
    {
        CmdFrame::cmd() = cmd;
        CmdFrame::setSize(0);
        advanceIndex();
    }

    // For the few commands that check their arguments after writing the
    // header and before the index moves on: call advance() when sending.
    struct DeferIndex {};
    Transaction(uint8_t cmd, DeferIndex) : lock_(LibraryLock::hold())
    {
        CmdFrame::cmd() = cmd;
        CmdFrame::setSize(0);
    }
    Transaction &advance()
    {
        advanceIndex();
        return *this;
    }

    Transaction &param(uint8_t value)
    {
        CmdFrame::param() = value;
        return *this;
    }
    // Argument bytes from u8Data0 on; bytes not given keep their value.
    template <typename... Bytes> Transaction &args(Bytes... bytes)
    {
        static_assert(sizeof...(Bytes) <= 4, "four argument bytes");
        std::size_t i = 0;
        ((CmdFrame::data(i++) = static_cast<uint8_t>(bytes)), ...);
        return *this;
    }
    Transaction &size(uint16_t byteCount)
    {
        CmdFrame::setSize(byteCount);
        return *this;
    }
    Transaction &ctrl(uint8_t value)
    {
        CmdFrame::ctrl() = value;
        return *this;
    }
    // Command payload; g_u32SpiDataSize bytes.
    uint8_t *payload() { return CmdFrame::payload(); }
    Transaction &put(const void *bytes, std::size_t count, std::size_t offset = 0)
    {
        std::memcpy(CmdFrame::payload() + offset, bytes, count);
        return *this;
    }

    // Single exchange: the reply's index is not compared.
    int32_t single() { return SpiDataExchange(nullptr, nullptr); }
    // Index-matched exchange: no code echo or error-bit check.
    int32_t matched(int32_t n) { return spiIndexMatchedExchange(n); }
    // Checked exchange (n attempts).
    int32_t exchange(int32_t n) { return spiCmdExchange(n); }
    // Completed command: checked exchange, then up to n completion polls.
    int32_t execute(int32_t n) { return spiCmdExecute(n, nullptr, nullptr, 0); }
    // Data command: checked exchange, reply payload into dst (capacity bytes).
    int32_t fetch(int32_t n, uint16_t *sizeOut, void *dst, std::size_t capacity)
    {
        return spiCmdExecute(n, sizeOut, static_cast<uint8_t *>(dst), capacity);
    }

private:
    std::unique_lock<LibraryLock::Mutex> lock_;
};

} // namespace kyt::drv
