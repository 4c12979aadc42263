// SII EEPROM images and FoE files: the application library's transfers,
// their failures worded as kytzq's exceptions.
#include "Link.hpp"
#include "Services.hpp"

#include "kyt/services/Foe.h"
#include "kyt/services/Sii.h"

#include <algorithm>

namespace kyt::python {

namespace {

namespace svc = kyt::services;

// The uint8_t is promoted to int for std::to_string, so slave 5 gives "slave 5" and not a
// character.
std::string slaveText(uint8_t u8Slave) { return "slave " + std::to_string(u8Slave); }

// Only -2 counts as a timeout; any other failing result is a plain Error. The strings are class
// names that the translator in Module.cpp looks up in kytzq.
const char *kindOf(int32_t r) { return r == -2 ? "Timeout" : "Error"; }

void checkFoeName(const std::string &strName)
{
    // A Python string may hold a zero byte in its middle, and code that reads the name as a C
    // string would stop there and ask for a different file.
    if (strName.empty() || strName.size() > svc::kFoeNameMax || strName.find('\0') != std::string::npos)
        throw Failure("Error", "an FoE file name has 1 to 255 characters and no zero byte");
}

} // namespace

Bytes siiRead(uint8_t u8Slave, std::size_t nMaxBytes)
{
    std::lock_guard lock(callLock());
    requireOpen();
    // Caps the request at 65536 words (131072 bytes) and clears the lowest bit to keep whole
    // words: 7 becomes 6, and 200000 becomes 131072.
    const std::size_t nBytes = std::min<std::size_t>(nMaxBytes, 2 * 0x10000) & ~std::size_t{1};
    svc::SiiReadResult r = svc::readSii(u8Slave, {}, nBytes);
    if (r.end != svc::TransferEnd::Done)
        throw Failure(kindOf(r.nResult), "reading EEPROM word " + std::to_string(r.failedWord) + " of " +
                                             slaveText(u8Slave) + " failed (" + std::to_string(r.nResult) + ")");
    // A member of a local is not moved implicitly on return, so without std::move the whole image
    // would be copied.
    return std::move(r.image);
}

void siiWrite(uint8_t u8Slave, const Bytes &image, bool bVerify)
{
    // Checked before the lock and before requireOpen, so a bad image is refused even with no
    // device open, and nothing has been written by then.
    if (image.empty() || image.size() % 2 || image.size() > 2 * 0x10000)
        throw Failure("Error", "an SII image is a whole number of 16-bit words, 2 to 131072 bytes");
    std::lock_guard lock(callLock());
    requireOpen();
    const svc::SiiWriteResult r = svc::writeSii(u8Slave, image, bVerify);
    if (r.end == svc::TransferEnd::Done)
        return;
    const std::string word = "EEPROM word " + std::to_string(r.failedWord) + " of " + slaveText(u8Slave);
    // The failures are told apart in order: the write itself, then a read-back that failed (result
    // 0 or below), and what remains is a read-back that worked but returned another word.
    if (r.failedStep == svc::TransferStep::Write)
        throw Failure(kindOf(r.nResult), "writing " + word + " failed (" + std::to_string(r.nResult) +
                                             "); the words before it are written");
    if (r.nResult <= 0)
        throw Failure(kindOf(r.nResult), "reading back " + word + " failed (" + std::to_string(r.nResult) + ")");
    throw Failure("Error", word + " reads " + std::to_string(r.u16Read) + " after writing " +
                               std::to_string(r.u16Written));
}

Bytes foeRead(uint8_t u8Slave, const std::string &strName, uint32_t u32Password)
{
    checkFoeName(strName);
    std::lock_guard lock(callLock());
    requireOpen();
    svc::FoeResult r = svc::readFoe(u8Slave, strName, u32Password);
    if (r.end == svc::TransferEnd::Done)
        return std::move(r.data);
    // Tested before the failed step, because a file over the size limit needs its own message with
    // the size the slave reported.
    if (r.bTooLarge)
        throw Failure("Error", slaveText(u8Slave) + " reports " + std::to_string(r.u32Size) + " bytes for '" +
                                   strName + "', more than 16 MiB");
    // A failed request concerns the slave, the name or the password; past this point the failure
    // lies in fetching the data from the chip's buffer, so the message gives an offset instead.
    if (r.failedStep == svc::TransferStep::Request)
        throw Failure(kindOf(r.nResult), "FoE read of '" + strName + "' from " + slaveText(u8Slave) + " failed: " +
                                             svc::foeResultText(r.nResult) + " (" + std::to_string(r.nResult) +
                                             "); does the file exist, is the password right, and is the slave in "
                                             "PREOP, SAFEOP, OP or BOOT?");
    throw Failure(kindOf(r.nResult), "reading the chip's file buffer at offset " + std::to_string(r.u32Offset) +
                                         " failed (" + std::to_string(r.nResult) + ")");
}

void foeWrite(uint8_t u8Slave, const std::string &strName, const Bytes &data, uint32_t u32Password)
{
    checkFoeName(strName);
    // Writing shares the limit constant of reading. The size is checked before the lock is taken,
    // so an oversized file never holds up other calls.
    if (data.size() > svc::kFoeReadMaxBytes)
        throw Failure("Error", "an FoE file here has at most 16 MiB");
    std::lock_guard lock(callLock());
    requireOpen();
    const svc::FoeResult r = svc::writeFoe(u8Slave, strName, u32Password, data);
    if (r.end == svc::TransferEnd::Done)
        return;
    // The file is first staged in the chip and then sent to the slave. A failure in the Write step
    // belongs to the staging; the throw below covers the transfer to the slave.
    if (r.failedStep == svc::TransferStep::Write)
        throw Failure(kindOf(r.nResult), "staging the file in the chip at offset " + std::to_string(r.u32Offset) +
                                             " failed: " + svc::foeResultText(r.nResult) + " (" +
                                             std::to_string(r.nResult) + ")");
    throw Failure(kindOf(r.nResult), "FoE write of '" + strName + "' to " + slaveText(u8Slave) + " failed: " +
                                         svc::foeResultText(r.nResult) + " (" + std::to_string(r.nResult) +
                                         "); is the slave in PREOP, SAFEOP, OP or BOOT, and is the password right?");
}

} // namespace kyt::python
