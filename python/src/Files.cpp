// SII EEPROM images (one word per request) and FoE files (staged through
// the chip's file buffer in pieces of at most 256 bytes).
#include "Link.hpp"
#include "Services.hpp"

#include "KytUsrDriver.h"
#include "kyt/desc/SiiImage.hpp"

#include <algorithm>

namespace kyt::python {

namespace {

// Moves EEPROM images and FoE files between a slave and memory, holding callLock() for the whole
// transfer so that no other locked call gets in between. EEPROM access goes word by word through
// the slave, with readWord() serving both the read and the check after a write. FoE goes through
// the chip's buffer: a read first has the chip fetch the file and then empties the buffer, a write
// fills the buffer and then has the chip send it. A driver result of -2 becomes a "Timeout"
// failure, other failures an "Error".
constexpr uint32_t kEepromTimeout = 1000000; // as the SII editor passes it
constexpr uint32_t kFoePiece = 256;
constexpr uint32_t kFoeForward = 10000000; // passed on as the workbench does
constexpr uint32_t kFoeMaxFile = 1u << 24;
constexpr std::size_t kFoeMaxName = 255;

std::string slaveText(uint8_t u8Slave) { return "slave " + std::to_string(u8Slave); }

// Requests one word and then collects it from the chip, low byte first: 0x34 0x12 becomes 0x1234.
// If the request succeeds but the collection fails, the message shows the request's result, 1.
uint16_t readWord(uint8_t u8Slave, uint16_t u16Address)
{
    const int32_t r = KYT_EcatEepromReq(KYT_EEPROM_READ, u8Slave, u16Address, 0, kEepromTimeout);
    std::array<uint8_t, 8> word{};
    if (r != 1 || KYT_EcatEepromGet(word.data()) <= 0)
        throw Failure(r == -2 ? "Timeout" : "Error", "reading EEPROM word " + std::to_string(u16Address) + " of " +
                                                         slaveText(u8Slave) + " failed (" + std::to_string(r) + ")");
    return static_cast<uint16_t>(word[0] | word[1] << 8);
}

// Meant for results of zero or below; whatever is neither -2 nor -1 counts as no reply.
const char *foeResultText(int32_t r)
{
    return r == -2 ? "no completion in time" : r == -1 ? "refused" : "no reply from the chip";
}

void checkFoeName(const std::string &strName)
{
    // The name goes to the driver through c_str(), where a zero byte inside it would silently cut
    // it short.
    if (strName.empty() || strName.size() > kFoeMaxName || strName.find('\0') != std::string::npos)
        throw Failure("Error", "an FoE file name has 1 to 255 characters and no zero byte");
}

} // namespace

Bytes siiRead(uint8_t u8Slave, std::size_t nMaxBytes)
{
    std::lock_guard lock(callLock());
    requireOpen();
    // Word addresses have 16 bits, so 0x10000 words is the most that can be reached. An odd limit
    // rounds down: 129 bytes allow 64 words, and a limit below 2 gives an empty image.
    const std::size_t nWords = std::min<std::size_t>(nMaxBytes / 2, 0x10000);
    Bytes image;
    image.reserve(2 * nWords);
    for (std::size_t w = 0; w < nWords; ++w) {
        const uint16_t u16Word = readWord(u8Slave, static_cast<uint16_t>(w));
        image.push_back(static_cast<uint8_t>(u16Word));
        image.push_back(static_cast<uint8_t>(u16Word >> 8));
        // Tested after each word, on the image so far, which saves reading the unused rest of the
        // EEPROM. The word that ends the image stays in it.
        if (sii::EndMarkerWord(image))
            break;
    }
    return image;
}

void siiWrite(uint8_t u8Slave, const Bytes &image, bool bVerify)
{
    std::lock_guard lock(callLock());
    requireOpen();
    // The whole image is checked before the first write, since words already written are not
    // rolled back.
    if (image.empty() || image.size() % 2 || image.size() > 2 * 0x10000)
        throw Failure("Error", "an SII image is a whole number of 16-bit words, 2 to 131072 bytes");
    const auto wordAt = [&](std::size_t w) { return static_cast<uint16_t>(image[2 * w] | image[2 * w + 1] << 8); };
    const std::size_t nWords = image.size() / 2;
    for (std::size_t w = 0; w < nWords; ++w) {
        const int32_t r =
            KYT_EcatEepromReq(KYT_EEPROM_WRITE, u8Slave, static_cast<uint16_t>(w), wordAt(w), kEepromTimeout);
        if (r != 1)
            throw Failure(r == -2 ? "Timeout" : "Error",
                          "writing EEPROM word " + std::to_string(w) + " of " + slaveText(u8Slave) + " failed (" +
                              std::to_string(r) + "); the words before it are written");
    }
    // The check is a second pass after all words are written, still under the same lock. It stops
    // at the first difference, and without bVerify it does not run.
    for (std::size_t w = 0; bVerify && w < nWords; ++w) {
        const uint16_t u16Read = readWord(u8Slave, static_cast<uint16_t>(w));
        if (u16Read != wordAt(w))
            throw Failure("Error", "EEPROM word " + std::to_string(w) + " of " + slaveText(u8Slave) + " reads " +
                                       std::to_string(u16Read) + " after writing " + std::to_string(wordAt(w)));
    }
}

Bytes foeRead(uint8_t u8Slave, const std::string &strName, uint32_t u32Password)
{
    // Checked ahead of the lock, so a bad name is refused without waiting for another thread's
    // transfer.
    checkFoeName(strName);
    std::lock_guard lock(callLock());
    requireOpen();
    // Goes in as the largest size accepted and is read back below as the size of the file.
    uint32_t u32Size = kFoeMaxFile;
    const int32_t r = KYT_EcatFoEUpload(u8Slave, strName.c_str(), u32Password, &u32Size, 0, kFoeForward);
    if (r <= 0)
        throw Failure(r == -2 ? "Timeout" : "Error",
                      "FoE read of '" + strName + "' from " + slaveText(u8Slave) + " failed: " + foeResultText(r) +
                          " (" + std::to_string(r) + "); does the file exist, is the password right, and is the "
                          "slave in PREOP, SAFEOP, OP or BOOT?");
    // Tested before reserve(), so that a wrong size from the slave cannot demand up to 4 GiB of
    // memory.
    if (u32Size > kFoeMaxFile)
        throw Failure("Error", slaveText(u8Slave) + " reports " + std::to_string(u32Size) + " bytes for '" + strName +
                                   "', more than 16 MiB");
    Bytes data;
    data.reserve(u32Size);
    while (data.size() < u32Size) {
        std::array<uint8_t, kFoePiece> piece{};
        // A file of 600 bytes is asked for in pieces of 256, 256 and 88. An empty file skips the
        // loop and returns no bytes.
        uint32_t u32Length = std::min<uint32_t>(kFoePiece, u32Size - static_cast<uint32_t>(data.size()));
        const int32_t rr = KYT_EcatFoEDataRead(static_cast<uint32_t>(data.size()), &u32Length, piece.data());
        // A piece may be shorter than asked, and the next offset follows what really arrived. A
        // length of zero must count as a failure, or the loop would never advance.
        if (rr <= 0 || u32Length == 0 || u32Length > kFoePiece)
            throw Failure(rr == -2 ? "Timeout" : "Error", "reading the chip's file buffer at offset " +
                                                              std::to_string(data.size()) + " failed (" +
                                                              std::to_string(rr) + ")");
        data.insert(data.end(), piece.begin(), piece.begin() + u32Length);
    }
    return data;
}

void foeWrite(uint8_t u8Slave, const std::string &strName, const Bytes &data, uint32_t u32Password)
{
    checkFoeName(strName);
    // The limit also keeps the size and the offsets below within 32 bits.
    if (data.size() > kFoeMaxFile)
        throw Failure("Error", "an FoE file here has at most 16 MiB");
    std::lock_guard lock(callLock());
    requireOpen();
    // Pieces start on 4-byte boundaries, as the chip's buffer wants them.
    for (uint32_t u32Offset = 0; u32Offset < data.size(); u32Offset += kFoePiece) {
        // 600 bytes are staged at offsets 0, 256 and 512, the last piece with 88 bytes.
        const uint32_t u32Length = std::min<uint32_t>(kFoePiece, static_cast<uint32_t>(data.size()) - u32Offset);
        const int32_t r = KYT_EcatFoEDataWrite(u32Offset, u32Length, data.data() + u32Offset);
        if (r <= 0)
            throw Failure(r == -2 ? "Timeout" : "Error", "staging the file in the chip at offset " +
                                                             std::to_string(u32Offset) + " failed: " +
                                                             foeResultText(r) + " (" + std::to_string(r) + ")");
    }
    // Sent only after every piece is staged. The lock has been held since the first piece, so
    // another foeWrite() cannot replace the buffer's content in between. Empty data stages nothing
    // and is still sent, with size 0.
    const int32_t r = KYT_EcatFoEDownload(u8Slave, strName.c_str(), u32Password, static_cast<uint32_t>(data.size()),
                                          0, kFoeForward);
    if (r <= 0)
        throw Failure(r == -2 ? "Timeout" : "Error",
                      "FoE write of '" + strName + "' to " + slaveText(u8Slave) + " failed: " + foeResultText(r) +
                          " (" + std::to_string(r) + "); is the slave in PREOP, SAFEOP, OP or BOOT, and is the "
                          "password right?");
}

} // namespace kyt::python
