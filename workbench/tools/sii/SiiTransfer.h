/*
 * SiiTransfer.h - the SII editor's image rules and transfers, without
 * widgets: reading and writing a slave's EEPROM word by word through the
 * master library (with progress, log line and cancel), and loading and
 * saving image files. An image is 4096 bytes; it ends at its end marker,
 * the first 0xFFFF word at word 127 or later.
 */
#ifndef KYT_SII_TRANSFER_H
#define KYT_SII_TRANSFER_H

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>

inline constexpr int kSiiImageBytes = 4096;
using SiiImageBuf = std::array<uint8_t, kSiiImageBytes>;

// A fresh image: every byte 0xFF.
SiiImageBuf FreshSiiImage();

// What a transfer reports while it runs. Both may be empty.
struct SiiTransferSink {
    // The log line to show in place of the last one ("Reading - 12.5%").
    std::function<void(const QString &strLine)> replaceLastLog;
    // Words done of the words to transfer at most.
    std::function<void(int nDone, int nTotal)> progress;
    // Polled before every word; true stops the transfer there.
    std::function<bool()> cancelled;
};

// Reads the EEPROM of slave u16Slv into image (nLength bytes, even, at
// most 4096). Returns the number of words up to and including the end
// marker, with the rest of the image set to 0xFF; the number of words read
// when no end marker came (the whole image); -1 for a length above 4096;
// -3 for an odd length; -2 x w when word w could not be read; 0 when
// cancelled (pbCancelled, when given, says so). Logs "Reading" and its
// progress through pLog (appended) and the sink.
int KytSiiRead(uint16_t u16Slv, uint8_t *pImage, int nLength, const std::function<void(const QString &)> &log,
               const SiiTransferSink &sink = {}, bool *pbCancelled = nullptr);

// Writes the image to the EEPROM of slave u16Slv, words 0 up to and
// including the end marker (all words when there is none). Returns 2 x the
// end marker's word index (2 x the word count without one); -1 / -3 as
// KytSiiRead; the library's result - 100 when a word was refused; 0 when
// cancelled (words written before stay written).
int KytSiiWrite(uint16_t u16Slv, const uint8_t *pImage, int nLength, const std::function<void(const QString &)> &log,
                const SiiTransferSink &sink = {}, bool *pbCancelled = nullptr);

// Bytes of the image a file or a slave receives: up to and including the
// end marker, or the whole image when it has none.
int SiiImageUsedBytes(std::span<const uint8_t> image);

enum class SiiFileResult { Ok, CannotOpen, BadSize };
// Reads a file of 1 to 4096 bytes into the start of image (the rest keeps
// its bytes). BadSize for an empty file or one above 4096 bytes.
SiiFileResult LoadSiiFile(const QString &strPath, SiiImageBuf &image, QString *pstrError = nullptr);
// Creates (or truncates) the file and writes SiiImageUsedBytes of the image.
bool SaveSiiFile(const QString &strPath, std::span<const uint8_t> image, QString *pstrError = nullptr);

#endif
