/*
 * Moves an image between a buffer and either a slave's EEPROM, one 16-bit word at a time, or a
 * file. Both EEPROM loops poll for cancel, report progress, then issue the request, and they stop
 * early at the end marker. Saving applies the same marker through SiiImageUsedBytes, so the
 * padding after it reaches neither the slave nor the file.
 */
#include "SiiTransfer.h"

#include "KytUsrDriver.h"
#include "kyt/desc/SiiImage.hpp"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr uint32_t kEepromTimeout = 1000000;
constexpr uint16_t kEepromRead = 0;
constexpr uint16_t kEepromWrite = 1;

bool Cancelled(const SiiTransferSink &sink)
{
    // Calling an empty std::function throws, so a missing callback is tested first and counts as
    // not cancelled.
    return sink.cancelled && sink.cancelled();
}

void Progress(const SiiTransferSink &sink, const char *pszWhat, int w, int nWords)
{
    // The word index is reported before that word is transferred, so word 512 of 2048 shows 25%
    // and the loop itself never reaches 100%; Done supplies that line on success.
    if (sink.replaceLastLog)
        sink.replaceLastLog(QString::asprintf("%s - %f%%", pszWhat, w * 100.0 / nWords));
    if (sink.progress)
        sink.progress(w, nWords);
}

void Done(const SiiTransferSink &sink, const char *pszWhat)
{
    if (sink.replaceLastLog)
        sink.replaceLastLog(QString::asprintf("%s - 100%%", pszWhat));
}

uint16_t WordAt(const uint8_t *pImage, int w)
{
    // Words are stored low byte first: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(pImage[2 * w] | pImage[2 * w + 1] << 8);
}

} // namespace

SiiImageBuf FreshSiiImage()
{
    SiiImageBuf image;
    image.fill(0xFF);
    return image;
}

int KytSiiRead(uint16_t u16Slv, uint8_t *pImage, int nLength, const std::function<void(const QString &)> &log,
               const SiiTransferSink &sink, bool *pbCancelled)
{
    if (pbCancelled)
        *pbCancelled = false;
    if (nLength > kSiiImageBytes)
        return -1;
    if (nLength % 2)
        return -3;
    const int nWords = nLength / 2;
    if (log)
        log(QStringLiteral("Reading"));
    int w = 0;
    for (; w < nWords; ++w) {
        if (Cancelled(sink)) {
            if (pbCancelled)
                *pbCancelled = true;
            return 0;
        }
        Progress(sink, "Reading", w, nWords);
        // The request must succeed before the value is fetched below; a failure in either leaves
        // the words already stored in pImage.
        if (KYT_EcatEepromReq(kEepromRead, u16Slv, static_cast<uint16_t>(w), 0, kEepromTimeout) != 1)
            return -2 * w;
        uint64_t u64Value = 0;
        if (KYT_EcatEepromGet(&u64Value) <= 0)
            return -2 * w;
        pImage[2 * w] = static_cast<uint8_t>(u64Value);
        pImage[2 * w + 1] = static_cast<uint8_t>(u64Value >> 8);
        // 0xFFFF in an earlier word is ordinary data and must not end the read.
        if (w >= static_cast<int>(sii::kEndMarkerFirstWord) && WordAt(pImage, w) == 0xFFFF) {
            // Overwrites whatever the caller's buffer held behind the marker, so no stale bytes
            // remain in the image.
            std::fill(pImage + 2 * w, pImage + nLength, uint8_t{0xFF});
            // Counts the marker itself, since break skips the loop's increment: a marker at word
            // 200 returns 201.
            ++w;
            break;
        }
    }
    Done(sink, "Reading");
    // Without an end marker every word was read: that is the image.
    return w;
}

int KytSiiWrite(uint16_t u16Slv, const uint8_t *pImage, int nLength, const std::function<void(const QString &)> &log,
                const SiiTransferSink &sink, bool *pbCancelled)
{
    if (pbCancelled)
        *pbCancelled = false;
    if (nLength > kSiiImageBytes)
        return -1;
    if (nLength % 2)
        return -3;
    const int nWords = nLength / 2;
    if (log)
        log(QStringLiteral("Writing"));
    int w = 0;
    for (; w < nWords; ++w) {
        if (Cancelled(sink)) {
            if (pbCancelled)
                *pbCancelled = true;
            return 0;
        }
        Progress(sink, "Writing", w, nWords);
        const uint16_t u16Word = WordAt(pImage, w);
        const int32_t r = KYT_EcatEepromReq(kEepromWrite, u16Slv, static_cast<uint16_t>(w), u16Word, kEepromTimeout);
        if (r != 1)
            return r - 100;
        // Checked after the request, so the marker is written too; w stays on it, and a marker at
        // word 200 returns 400.
        if (w >= static_cast<int>(sii::kEndMarkerFirstWord) && u16Word == 0xFFFF)
            break;
    }
    Done(sink, "Writing");
    return 2 * w;
}

int SiiImageUsedBytes(std::span<const uint8_t> image)
{
    const auto end = sii::EndMarkerWord(image);
    // The index becomes a byte count that includes the marker: word 200 gives 402. Without a
    // marker, an odd trailing byte is dropped.
    return end ? static_cast<int>(2 * (*end + 1)) : static_cast<int>(image.size() & ~std::size_t{1});
}

SiiFileResult LoadSiiFile(const QString &strPath, SiiImageBuf &image, QString *pstrError)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (pstrError)
            *pstrError = file.errorString();
        return SiiFileResult::CannotOpen;
    }
    const qint64 n64Size = file.size();
    if (n64Size <= 0 || n64Size > kSiiImageBytes)
        return SiiFileResult::BadSize;
    const QByteArray data = file.read(kSiiImageBytes);
    // A short read is rejected before the copy, so image is unchanged on every failure.
    if (data.size() != n64Size) {
        if (pstrError)
            *pstrError = file.errorString();
        return SiiFileResult::CannotOpen;
    }
    std::copy(data.begin(), data.end(), image.begin());
    return SiiFileResult::Ok;
}

bool SaveSiiFile(const QString &strPath, std::span<const uint8_t> image, QString *pstrError)
{
    // A file either holds the whole image or stays as it was.
    QSaveFile file(strPath);
    const auto nBytes = static_cast<qint64>(SiiImageUsedBytes(image));
    // The && chain commits only after a complete write; without commit, QSaveFile discards its
    // temporary data and leaves the target alone.
    const bool bOk = file.open(QIODevice::WriteOnly) &&
                     file.write(reinterpret_cast<const char *>(image.data()), nBytes) == nBytes && file.commit();
    if (!bOk && pstrError)
        *pstrError = file.errorString();
    return bOk;
}
