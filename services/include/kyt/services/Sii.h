// A slave's SII EEPROM image, read and written one word per request, up to
// its end marker (the first 0xFFFF word at word 127 or later), with
// progress, cancel and a read-back check of what was written.
#pragma once

#include "kyt/services/Transfer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kyt::services {

// The SII editor's image: 2048 words.
inline constexpr std::size_t kSiiImageBytes = 4096;
// The time limit each EEPROM request hands the chip: the editor's, and the
// scan's for reads that must not fail on a slow EEPROM.
inline constexpr uint32_t kSiiEditorTimeout = 1000000;
inline constexpr uint32_t kSiiScanTimeout = 2000000000u;

// One word; nullopt when the request or its get failed (pnResult, when
// given, gets the failed call's result, 0 or below).
std::optional<uint16_t> readSiiWord(uint16_t u16Slave, uint16_t u16Word, uint32_t u32Timeout = kSiiEditorTimeout,
                                    int32_t *pnResult = nullptr);

struct SiiReadResult {
    TransferEnd end = TransferEnd::Done;
    // The words read, two bytes each: up to and including the end marker,
    // or every word of the limit when none came.
    std::vector<uint8_t> image;
    bool bEndMarker = false;
    // Failed: the word that could not be read and the call's result.
    std::size_t failedWord = 0;
    int32_t nResult = 1;
};

// Reads words 0 on until the end marker or nMaxBytes (even, at most
// 2 x 65536; Refused otherwise). Progress counts words (TransferStep::Read).
SiiReadResult readSii(uint16_t u16Slave, const TransferHooks &hooks = {}, std::size_t nMaxBytes = kSiiImageBytes,
                      uint32_t u32Timeout = kSiiEditorTimeout);

struct SiiWriteResult {
    TransferEnd end = TransferEnd::Done;
    // Words sent: up to and including the end marker, or all of the image.
    std::size_t nWords = 0;
    // Failed: the step, the word and the call's result (1 when the word was
    // read back and differed: then u16Written and u16Read say how).
    TransferStep failedStep = TransferStep::Write;
    std::size_t failedWord = 0;
    int32_t nResult = 1;
    uint16_t u16Written = 0, u16Read = 0;
};

// Writes the image's words up to and including its end marker (all of them
// without one), then, with bVerify, reads them back. An image of an odd
// length or above 2 x 65536 bytes is Refused. Progress counts words: of the
// whole image while writing, of those written while verifying.
SiiWriteResult writeSii(uint16_t u16Slave, std::span<const uint8_t> image, bool bVerify, const TransferHooks &hooks = {},
                        uint32_t u32Timeout = kSiiEditorTimeout);

} // namespace kyt::services
