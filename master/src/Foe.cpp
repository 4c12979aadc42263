// FoE: pieces of a file staged in the chip's buffer, download and upload
// requests carried out by the chip, data read back from the buffer.
#include "Frames.hpp"
#include "Transaction.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kyt::drv;

namespace {

enum FoeOp : uint16_t { kUpload = 1, kDownload = 2, kDataRead = 3, kDataWrite = 4 };
// 20 bytes of fields plus the 256-byte data area; this size is announced even when the name or
// piece is shorter.
constexpr uint16_t kFoeRequestSize = 276;
constexpr std::size_t kPieceSize = 256;
constexpr std::size_t kDataArea = 20;

// Fields of the request payload; each request writes only its own.
struct FoeRequest {
    // Lives as long as the request, so the callers' inner braces end the transaction, and release
    // its lock, before finish prints.
    Transaction t{KYT_CMD_FOE_REQ};
    explicit FoeRequest(uint16_t op)
    {
        t.size(kFoeRequestSize);
        storeLe16(p() + 2, op);
    }
    uint8_t *p() { return t.payload(); }
    void fileRequest(uint8_t slave, const char *name, std::size_t nameLength, uint32_t password, uint32_t size,
                     uint32_t offset, uint32_t forwarded)
    {
        storeLe16(p(), slave);
        storeLe32(p() + 4, password);
        storeLe32(p() + 8, size);
        storeLe32(p() + 12, forwarded);
        storeLe32(p() + 16, offset);
        // The extra byte is the terminating zero; nameFits keeps nameLength + 1 within the
        // 256-byte area.
        std::memcpy(p() + kDataArea, name, nameLength + 1);
    }
    void piece(uint32_t offset, uint32_t length)
    {
        storeLe32(p() + 8, length);
        storeLe32(p() + 16, offset);
    }
};

// Names that do not fit the 256-byte area with their zero are refused.
bool nameFits(const char *name, std::size_t &length)
{
    if (!name)
        return false;
    // strnlen stops at 256, so a name of 255 characters passes and one of 256 is refused; an empty
    // name passes with length 0.
    length = strnlen(name, kPieceSize);
    return length < kPieceSize;
}

int32_t finish(int32_t r, const char *failure)
{
    if (r == -2)
        say("%s", failure);
    return r;
}

// The data the chip has ready, at most capacity bytes of it into dst.
// Bytes copied; 0 none or failure (dst untouched then).
int32_t foeFetch(void *dst, std::size_t capacity)
{
    if (!dst)
        return -1;
    // Fetching into a local area first keeps dst unchanged on failure and lets a capacity below
    // 256 take a shortened copy: 256 ready and 100 allowed copies 100.
    uint8_t area[kPieceSize];
    uint16_t length = 0;
    {
        Transaction t(KYT_CMD_FOE_GET);
        t.param(0).args(0, 0, 0, 0);
        if (t.fetch(1000, &length, area, sizeof area) != 1)
            return 0;
    }
    const auto count = std::min<std::size_t>(length, capacity);
    if (count == 0)
        return 0;
    std::memcpy(dst, area, count);
    return static_cast<int32_t>(count);
}

} // namespace

extern "C" {

int32_t KYT_EcatFoEDownload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password, uint32_t u32FileSize,
                            uint32_t u32Offset, uint32_t u32Forward)
{
    std::size_t nameLength = 0;
    if (!nameFits(pFileName, nameLength))
        return -1;
    int32_t r = 0;
    {
        FoeRequest req(kDownload);
        req.fileRequest(u8Slave, pFileName, nameLength, u32Password, u32FileSize, u32Offset, u32Forward);
        r = req.t.execute(10000);
    }
    return finish(r, "KYT_EcatFoEDownload error\r\n");
}

int32_t KYT_EcatFoEUpload(uint8_t u8Slave, const char *pFileName, uint32_t u32Password, uint32_t *pu32Size,
                          uint32_t u32Offset, uint32_t u32Forward)
{
    std::size_t nameLength = 0;
    if (!nameFits(pFileName, nameLength) || !pu32Size)
        return -1;
    int32_t r = 0;
    {
        FoeRequest req(kUpload);
        req.fileRequest(u8Slave, pFileName, nameLength, u32Password, *pu32Size, u32Offset, u32Forward);
        r = req.t.execute(10000);
    }
    finish(r, "KYT_EcatFoEUpload error\r\n");
    uint8_t size[kPieceSize] = {};
    if (KYT_EcatFoEDataGet(size) == 0) {
        say("FoE Upload file size return error\n");
        *pu32Size = 0;
    } else {
        *pu32Size = loadLe32(size);
    }
    return r;
}

int32_t KYT_EcatFoEDataWrite(uint32_t u32Offset, uint32_t u32Length, const void *pData)
{
    // Longer pieces are cut to 256 and the result does not say so: a 1000-byte write stages 256,
    // and the caller goes on at offset + 256.
    const auto length = static_cast<uint32_t>(std::min<std::size_t>(u32Length, kPieceSize));
    if (length > 0 && !pData)
        return -1;
    int32_t r = 0;
    {
        FoeRequest req(kDataWrite);
        req.piece(u32Offset, length);
        if (length > 0)
            std::memcpy(req.p() + kDataArea, pData, length);
        r = req.t.execute(10000);
    }
    return finish(r, "KYT_EcatFoEDataWrite error\r\n");
}

int32_t KYT_EcatFoEDataRead(uint32_t u32Offset, uint32_t *pu32Length, void *pData)
{
    if (!pu32Length || !pData)
        return -1;
    int32_t r = 0;
    {
        FoeRequest req(kDataRead);
        req.piece(u32Offset, *pu32Length);
        r = req.t.execute(10000);
    }
    finish(r, "KYT_EcatFoEDataRead error\r\n");
    // The caller's buffer holds the length it asked for.
    const int32_t n = foeFetch(pData, *pu32Length);
    *pu32Length = static_cast<uint32_t>(n);
    if (n == 0)
        say("FoE Data read size return error\n");
    return r;
}

// pData needs room for 256 bytes; the count copied is the result.
int32_t KYT_EcatFoEDataGet(void *pData) { return foeFetch(pData, kPieceSize); }

} // extern "C"
