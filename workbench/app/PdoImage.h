/*
 * PdoImage.h - the workbench's two process images, shared by the window
 * thread (trees, output editor) and the cyclic worker.
 *
 * Every access takes the image's lock, and the worker exchanges copies:
 * it takes a snapshot of the outputs before an exchange and stores the
 * inputs after it. So no half-written output value ever reaches the
 * network, an editor write goes out with the next exchange, and the trees
 * never read inputs while they are being stored.
 */
#ifndef KYT_PDO_IMAGE_H
#define KYT_PDO_IMAGE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

inline constexpr std::size_t kPdoImageSize = 992; // bytes of each process image

class PdoImage {
public:
    using Bytes = std::array<uint8_t, kPdoImageSize>;

    PdoImage() = default;
    PdoImage(const PdoImage &) = delete;
    PdoImage &operator=(const PdoImage &) = delete;

    // All bytes 0.
    void Clear();
    // The entry's value (rules of ExtractPdoValue).
    std::optional<uint64_t> Read(int nBitOffset, int nBitLen) const;
    // Writes one entry (rules of WritePdoBits); false when nothing was written.
    bool Write(int nBitOffset, int nBitLen, uint64_t u64Value);
    // A consistent copy of the whole image.
    Bytes Snapshot() const;
    // Copies the first bytes of src in (at most the image size); the rest
    // of the image stays as it was.
    void Store(std::span<const uint8_t> src);

private:
    mutable std::mutex m_mtx;
    Bytes m_au8{};
};

// Output image (RxPDO): written by the window thread, sent by the worker.
extern PdoImage g_u8RxPDO;
// Input image (TxPDO): stored by the worker, shown by the trees.
extern PdoImage g_u8TxPDO;
// Bytes of one output and one input image as the library reports them.
extern std::atomic<uint16_t> g_u16RxPDOSize;
extern std::atomic<uint16_t> g_u16TxPDOSize;

#endif
