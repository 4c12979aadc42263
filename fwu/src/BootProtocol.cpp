/*
 * Turns requests into byte frames ending in a CRC and turns reply bytes back into fields. No state
 * is kept here, so matching a reply to its request is the caller's job.
 */
#include "BootProtocol.hpp"

#include "kyt/common/ByteOrder.hpp"
#include "kyt/common/Crc32.hpp"

#include <algorithm>

namespace kyt::fwu::proto {

std::size_t encodeRequest(std::span<uint8_t> out, Op op, uint8_t seq, uint32_t offset,
                          std::span<const uint8_t> payload)
{
    uint8_t *f = out.data();
    f[0] = kRequestMagic;
    f[1] = static_cast<uint8_t>(op);
    f[2] = seq;
    f[3] = 0;
    storeLe32(f + 4, offset);
    storeLe16(f + 8, static_cast<uint16_t>(payload.size()));
    storeLe16(f + 10, 0);
    std::copy(payload.begin(), payload.end(), f + kRequestHead);
    // The check word follows the payload directly: 4 payload bytes put it at offset 16 and make a
    // 20-byte frame.
    const std::size_t checkAt = kRequestHead + payload.size();
    storeLe32(f + checkAt, crc32(f, checkAt));
    return checkAt + kCheckSize;
}

bool decodeReply(std::span<const uint8_t> in, Reply &reply)
{
    if (in.size() < kReplySize || in[0] != kReplyMagic)
        return false;
    const uint8_t *r = in.data();
    // Checked before reply is written, so a damaged frame leaves the caller's Reply as it was.
    if (loadLe32(r + 16) != crc32(r, 16))
        return false;
    reply.op = static_cast<Op>(r[1]);
    reply.seq = r[2];
    reply.status = static_cast<Status>(r[3]);
    for (std::size_t i = 0; i < 3; ++i)
        reply.value[i] = loadLe32(r + 4 + 4 * i);
    return true;
}

} // namespace kyt::fwu::proto
