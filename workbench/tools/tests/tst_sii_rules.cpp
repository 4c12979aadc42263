// SII editor rules: the state control and the image files.
#include "SiiStateRules.h"
#include "SiiTransfer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

TEST(SiiState, RememberedByteAndText)
{
    EXPECT_EQ(SiiRememberedState(0x02), 0x02);
    EXPECT_EQ(SiiRememberedState(0x14), 0x14);
    EXPECT_EQ(SiiRememberedState(0x03), 0x01) << "bootstrap keeps its lowest bit";
    // The flag 0x10 passes through with no state bit below it, just as 0x14 above keeps both its
    // flag and its state.
    EXPECT_EQ(SiiRememberedState(0x10), 0x10);
    const struct {
        uint8_t state;
        const char *text;
    } texts[] = {{0x01, "INIT"}, {0x02, "PREOP"}, {0x04, "SAFEOP"}, {0x08, "OP"}, {0x11, "INIT+ERR"},
                 {0x12, "PREOP+ERR"}, {0x14, "SAFEOP+ERR"}, {0x18, "OP+ERR"}, {0x00, ""}, {0x03, ""}, {0x20, ""}};
    // Values that name no single state, such as 0x00, 0x03 and 0x20, must give an empty text
    // rather than a guess.
    for (const auto &t : texts)
        EXPECT_EQ(SiiStateText(t.state), t.text) << int{t.state};
}

TEST(SiiState, ForwardAndBackward)
{
    using K = SiiStep::Kind;
    // A target of 0 in a row that is not a Request is a filler: the loop compares u8State for
    // requests alone. Row 0x12 asks for 0x12 in both directions, because a flagged state is
    // acknowledged before any step.
    const struct {
        uint8_t state;
        K forward;
        uint8_t forwardTo;
        K backward;
        uint8_t backwardTo;
    } cases[] = {
        {0x01, K::Request, 0x02, K::Refuse, 0},
        {0x02, K::Request, 0x04, K::Request, 0x01},
        {0x04, K::Refuse, 0, K::Request, 0x02},
        {0x08, K::None, 0, K::Request, 0x04},
        {0x12, K::Request, 0x12, K::Request, 0x12},
        {0x00, K::None, 0, K::None, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int{c.state});
        const SiiStep f = SiiForward(c.state);
        const SiiStep b = SiiBackward(c.state);
        EXPECT_EQ(f.kind, c.forward);
        EXPECT_EQ(b.kind, c.backward);
        if (f.kind == K::Request) {
            EXPECT_EQ(f.u8State, c.forwardTo);
        }
        if (b.kind == K::Request) {
            EXPECT_EQ(b.u8State, c.backwardTo);
        }
    }
    EXPECT_EQ(SiiForward(0x04).strReason, "Don't enter to OP state");
    EXPECT_EQ(SiiBackward(0x01).strReason, "Already in INIT state");

    // The arguments are the current state and the wanted one, and the result is the state to send.
    // 0 means that nothing may be sent, as for 0x02 to 0x08, which skips 0x04.
    EXPECT_EQ(SiiRequestedState(0x02, 0x04), 0x04);
    EXPECT_EQ(SiiRequestedState(0x02, 0x08), 0) << "two steps up";
    EXPECT_EQ(SiiRequestedState(0x08, 0x01), 0x01) << "down at once";
    EXPECT_EQ(SiiRequestedState(0x12, 0x04), 0x12) << "a flagged state is acknowledged first";
}

namespace {

// Words are stored low byte first at byte 2 * w. The default fill 0x11 makes every other word
// 0x1111, so an end marker exists only where the caller puts one.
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

QByteArray ReadAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as a failure. The QFile closes on return, so the bytes are in the file
// before a caller reads it back.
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
    // The size includes the marker word itself: 2 * 200 + 2 = 402 and 2 * 127 + 2 = 256. In the
    // second case the 0xFFFF at word 100 is passed over.
    const struct {
        SiiImageBuf image;
        int bytes;
    } cases[] = {
        {ImageWithWords({{200, 0xFFFF}}), 402},
        {ImageWithWords({{100, 0xFFFF}, {127, 0xFFFF}}), 256}, // an early 0xFFFF word does not end it
        {ImageWithWords({}), 4096},                            // no marker: the whole image, not nothing
    };
    for (const auto &c : cases) {
        // The cases share one file name, so the 256-byte save also has to cut off the tail of the
        // 402 bytes before it.
        const QString strPath = dir.filePath(QStringLiteral("image.bin"));
        EXPECT_EQ(SiiImageUsedBytes(c.image), c.bytes);
        ASSERT_TRUE(SaveSiiFile(strPath, c.image));
        const QByteArray saved = ReadAll(strPath);
        // The size is asserted first because memcmp below reads c.bytes bytes from the saved data.
        ASSERT_EQ(saved.size(), c.bytes);
        EXPECT_EQ(std::memcmp(saved.constData(), c.image.data(), static_cast<std::size_t>(c.bytes)), 0);
    }
    QString strError;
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
        // After a refused size n is 0, so the two counts demand an image that is still 0xFF
        // throughout. After loading 402 bytes they demand 402 times 0x5A and 3694 times 0xFF.
        const auto n = static_cast<std::size_t>(c.result == SiiFileResult::Ok ? c.bytes : 0);
        EXPECT_EQ(std::count(image.begin(), image.end(), 0x5A), static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), static_cast<std::ptrdiff_t>(image.size() - n));
    }
    SiiImageBuf image = FreshSiiImage();
    EXPECT_EQ(LoadSiiFile(dir.filePath(QStringLiteral("absent.bin")), image), SiiFileResult::CannotOpen);
}
