// SII editor rules: the image files.
#include "SiiTransfer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Pins down how many bytes of an SII image go into a file and which file sizes load back. Images
// are made from a fill byte and a few chosen words, saved in a temporary directory and compared
// with the raw file, so saving is judged without the loader. Loading is tried on raw files of one
// repeated byte, and counting that byte against 0xFF shows how much of a fresh image was replaced.
SiiImageBuf ImageWithWords(std::initializer_list<std::pair<int, uint16_t>> words, uint8_t fill = 0x11)
{
    SiiImageBuf image;
    image.fill(fill);
    for (const auto &[w, v] : words) {
        image[static_cast<std::size_t>(2 * w)] = static_cast<uint8_t>(v);
        image[static_cast<std::size_t>(2 * w + 1)] = static_cast<uint8_t>(v >> 8);
    }
    return image;
}

// A file that cannot be opened gives the same empty array as an empty one, so callers compare the
// size first.
QByteArray ReadAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString &strPath, const QByteArray &data)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

TEST(SiiFiles, SaveStopsAtTheEndMarkerOrWritesTheWholeImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        SiiImageBuf image;
        int bytes;
    } cases[] = {
        {ImageWithWords({{200, 0xFFFF}}), 402},
        {ImageWithWords({{100, 0xFFFF}, {127, 0xFFFF}}), 256}, // an early 0xFFFF word does not end it
        {ImageWithWords({}), 4096},                            // no marker: the whole image, not nothing
    };
    // The marker word itself is saved: 200 gives 2 * (200 + 1) = 402 bytes, 127 gives 256.
    for (const auto &c : cases) {
        const QString strPath = dir.filePath(QStringLiteral("image.bin"));
        EXPECT_EQ(SiiImageUsedBytes(c.image), c.bytes);
        ASSERT_TRUE(SaveSiiFile(strPath, c.image));
        const QByteArray saved = ReadAll(strPath);
        ASSERT_EQ(saved.size(), c.bytes);
        EXPECT_EQ(std::memcmp(saved.constData(), c.image.data(), static_cast<std::size_t>(c.bytes)), 0);
    }
    QString strError;
    // The parent directories do not exist, so opening fails.
    EXPECT_FALSE(SaveSiiFile(dir.filePath(QStringLiteral("missing/dir/image.bin")), cases[0].image, &strError));
    EXPECT_FALSE(strError.isEmpty());
}

TEST(SiiFiles, LoadTakesOneTo4096Bytes)
{
    QTemporaryDir dir;
    const struct {
        int bytes;
        SiiFileResult result;
    } cases[] = {{4096, SiiFileResult::Ok}, {1, SiiFileResult::Ok}, {402, SiiFileResult::Ok},
                 {0, SiiFileResult::BadSize}, {4097, SiiFileResult::BadSize}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString strPath = dir.filePath(QString::number(c.bytes));
        ASSERT_TRUE(WriteBytes(strPath, QByteArray(c.bytes, '\x5A')));
        SiiImageBuf image = FreshSiiImage();
        EXPECT_EQ(LoadSiiFile(strPath, image), c.result);
        // A refused size must leave the image untouched, so n is 0 and all its bytes still count
        // as 0xFF.
        const auto n = static_cast<std::size_t>(c.result == SiiFileResult::Ok ? c.bytes : 0);
        EXPECT_EQ(std::count(image.begin(), image.end(), 0x5A), static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<std::ptrdiff_t>(image.size() - n));
    }
    SiiImageBuf image = FreshSiiImage();
    EXPECT_EQ(LoadSiiFile(dir.filePath(QStringLiteral("absent.bin")), image), SiiFileResult::CannotOpen);
}
