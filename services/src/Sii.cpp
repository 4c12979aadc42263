#include "kyt/services/Sii.h"

#include "KytUsrDriver.h"
#include "kyt/desc/SiiImage.hpp"

#include <algorithm>
#include <array>

namespace kyt::services {

namespace {

// Word addresses of an EEPROM request are 16 bits.
constexpr std::size_t kAddressableBytes = 2 * 0x10000;

uint16_t wordAt(std::span<const uint8_t> image, std::size_t w)
{
    return static_cast<uint16_t>(image[2 * w] | image[2 * w + 1] << 8);
}

bool endsImage(std::size_t w, uint16_t u16Word)
{
    return w >= sii::kEndMarkerFirstWord && u16Word == 0xFFFF;
}

} // namespace

std::optional<uint16_t> readSiiWord(uint16_t u16Slave, uint16_t u16Word, uint32_t u32Timeout, int32_t *pnResult)
{
    int32_t r = KYT_EcatEepromReq(KYT_EEPROM_READ, u16Slave, u16Word, 0, u32Timeout);
    if (r == 1) {
        // The get copies the reply's payload: room for more than one word.
        std::array<uint8_t, 8> au8{};
        r = KYT_EcatEepromGet(au8.data());
        if (r > 0)
            return static_cast<uint16_t>(au8[0] | au8[1] << 8);
    }
    if (pnResult)
        *pnResult = r > 0 ? 0 : r;
    return std::nullopt;
}

SiiReadResult readSii(uint16_t u16Slave, const TransferHooks &hooks, std::size_t nMaxBytes, uint32_t u32Timeout)
{
    SiiReadResult out;
    if (nMaxBytes % 2 || nMaxBytes > kAddressableBytes) {
        out.end = TransferEnd::Refused;
        return out;
    }
    const std::size_t nWords = nMaxBytes / 2;
    out.image.reserve(nMaxBytes);
    for (std::size_t w = 0; w < nWords; ++w) {
        if (hooks.stop()) {
            out.end = TransferEnd::Cancelled;
            return out;
        }
        hooks.report(TransferStep::Read, w, nWords);
        const std::optional<uint16_t> word = readSiiWord(u16Slave, static_cast<uint16_t>(w), u32Timeout, &out.nResult);
        if (!word) {
            out.end = TransferEnd::Failed;
            out.failedWord = w;
            return out;
        }
        out.image.push_back(static_cast<uint8_t>(*word));
        out.image.push_back(static_cast<uint8_t>(*word >> 8));
        if (endsImage(w, *word)) {
            out.bEndMarker = true;
            break;
        }
    }
    hooks.report(TransferStep::Read, out.image.size() / 2, nWords);
    return out;
}

SiiWriteResult writeSii(uint16_t u16Slave, std::span<const uint8_t> image, bool bVerify, const TransferHooks &hooks,
                        uint32_t u32Timeout)
{
    SiiWriteResult out;
    if (image.size() % 2 || image.size() > kAddressableBytes) {
        out.end = TransferEnd::Refused;
        return out;
    }
    const std::size_t nImageWords = image.size() / 2;
    const auto end = sii::EndMarkerWord(image);
    out.nWords = end ? *end + 1 : nImageWords;
    const auto fail = [&out](TransferStep step, std::size_t w, int32_t r) {
        out.end = TransferEnd::Failed;
        out.failedStep = step;
        out.failedWord = w;
        out.nResult = r;
        return out;
    };
    for (std::size_t w = 0; w < out.nWords; ++w) {
        if (hooks.stop()) {
            out.end = TransferEnd::Cancelled;
            return out;
        }
        hooks.report(TransferStep::Write, w, nImageWords);
        const int32_t r =
            KYT_EcatEepromReq(KYT_EEPROM_WRITE, u16Slave, static_cast<uint16_t>(w), wordAt(image, w), u32Timeout);
        if (r != 1)
            return fail(TransferStep::Write, w, r);
    }
    hooks.report(TransferStep::Write, out.nWords, nImageWords);
    if (!bVerify)
        return out;
    for (std::size_t w = 0; w < out.nWords; ++w) {
        if (hooks.stop()) {
            out.end = TransferEnd::Cancelled;
            return out;
        }
        hooks.report(TransferStep::Verify, w, out.nWords);
        int32_t r = 0;
        const std::optional<uint16_t> word = readSiiWord(u16Slave, static_cast<uint16_t>(w), u32Timeout, &r);
        if (!word)
            return fail(TransferStep::Verify, w, r);
        if (*word != wordAt(image, w)) {
            out.u16Written = wordAt(image, w);
            out.u16Read = *word;
            return fail(TransferStep::Verify, w, 1);
        }
    }
    hooks.report(TransferStep::Verify, out.nWords, out.nWords);
    return out;
}

} // namespace kyt::services
