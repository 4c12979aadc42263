#include "SiiTransfer.h"

#include "kyt/desc/SiiImage.hpp"
#include "kyt/services/Sii.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr uint32_t kEepromTimeout = 1000000;
namespace svc = kyt::services;

// The dialog's log line and bar for each word, from the library's steps.
svc::TransferHooks Hooks(const SiiTransferSink &sink, const char *pszWhat)
{
    return {[&sink, pszWhat](svc::TransferStep, std::size_t nDone, std::size_t nTotal) {
                const auto nWords = static_cast<int>(nTotal);
                const auto w = static_cast<int>(nDone);
                if (sink.progress)
                    sink.progress(w, nWords);
                if (!sink.replaceLastLog)
                    return;
                // The step's last report, after its last word, is the 100 % line.
                if (w == nWords)
                    return;
                sink.replaceLastLog(QString::asprintf("%s - %f%%", pszWhat, w * 100.0 / nWords));
            },
            sink.cancelled};
}

void Done(const SiiTransferSink &sink, const char *pszWhat)
{
    if (sink.replaceLastLog)
        sink.replaceLastLog(QString::asprintf("%s - 100%%", pszWhat));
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
    if (log)
        log(QStringLiteral("Reading"));
    const svc::SiiReadResult r =
        svc::readSii(u16Slv, Hooks(sink, "Reading"), static_cast<std::size_t>(nLength), kEepromTimeout);
    if (r.end == svc::TransferEnd::Cancelled) {
        if (pbCancelled)
            *pbCancelled = true;
        return 0;
    }
    if (r.end != svc::TransferEnd::Done)
        return -2 * static_cast<int>(r.failedWord);
    std::copy(r.image.begin(), r.image.end(), pImage);
    std::fill(pImage + r.image.size(), pImage + nLength, uint8_t{0xFF});
    Done(sink, "Reading");
    // Without an end marker every word was read: that is the image.
    return static_cast<int>(r.image.size() / 2);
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
    if (log)
        log(QStringLiteral("Writing"));
    const svc::SiiWriteResult r = svc::writeSii(u16Slv, std::span(pImage, static_cast<std::size_t>(nLength)), false,
                                                Hooks(sink, "Writing"), kEepromTimeout);
    if (r.end == svc::TransferEnd::Cancelled) {
        if (pbCancelled)
            *pbCancelled = true;
        return 0;
    }
    if (r.end != svc::TransferEnd::Done)
        return r.nResult - 100;
    Done(sink, "Writing");
    // 2 x the end marker's index, or 2 x the word count without one.
    const auto end = sii::EndMarkerWord(std::span(pImage, static_cast<std::size_t>(nLength)));
    return 2 * static_cast<int>(end ? *end : r.nWords);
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
