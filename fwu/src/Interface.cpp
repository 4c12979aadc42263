/*
 * Programs a firmware image file into the chip through its boot loader. Probe asks the boot loader
 * who it is and remembers the answer in the State object; Program refuses to run until that has
 * succeeded and Forget has not cleared it since. Program then checks the file, erases, writes,
 * verifies and switches slots in that order, and stops at the first step that fails. State also
 * carries the session's transfers to the derived bridge class.
 */
#include "KytFWU.h"

#include "BootSession.hpp"
#include "FirmwareImage.hpp"
#include "WidePath.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

namespace kyt::fwu {
namespace {

// Larger than any slot a boot loader offers; a bigger file is refused unread.
constexpr std::uintmax_t kMaxFileSize = 64u * 1024 * 1024;

// Progress shares: writing the image takes most of the time.
constexpr uint32_t kWrittenPercent = 96;
constexpr uint32_t kVerifiedPercent = 98;

class Progress {
public:
    explicit Progress(uint32_t *target) : target_(target) {}
    void set(uint32_t percent)
    {
        // A null target means the caller wants no progress. The store is atomic so that another
        // thread may poll the value while Program runs.
        if (target_)
            std::atomic_ref<uint32_t>(*target_).store(percent, std::memory_order_relaxed);
    }

private:
    uint32_t *target_;
};

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, so the sign is tested before the cast to an unsigned size.
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileSize)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

// For failed outcomes only: silence from the boot loader becomes 0 and a refusal becomes -3; ok
// would also come out as -3.
int32_t resultOf(Outcome outcome) { return outcome == Outcome::noAnswer ? 0 : -3; }

} // namespace

struct Interface::State final : BootLink {
    explicit State(Interface &owner) : self(owner) {}

    bool exchange(const uint8_t *tx, uint8_t *rx, std::size_t length) override
    {
        return self.Transfer(tx, rx, length);
    }
    std::size_t fixedTransfer() const override { return self.FixedTransfer(); }
    std::size_t maxTransfer() const override { return self.MaxTransfer(); }

    Interface &self;
    std::optional<BootInfo> info; // set while the boot loader is open
};

Interface::Interface() : state_(std::make_unique<State>(*this)) {}

Interface::~Interface() = default;

bool Interface::Probe()
{
    BootSession session(*state_);
    BootInfo info;
    // An answer in another protocol version counts as not open, and so does a zero payload, which
    // would leave Program with a block size of 0.
    if (session.info(info) != Outcome::ok || info.protocol != proto::kProtocolVersion || info.maxPayload == 0) {
        state_->info.reset();
        return false;
    }
    state_->info = info;
    return true;
}

void Interface::Forget() { state_->info.reset(); }

int32_t Interface::Program(const wchar_t *path, uint32_t *progressOut)
{
    Progress progress(progressOut);
    progress.set(0);
    if (!state_->info)
        return 0;

    // Everything about the file is settled before the chip is touched.
#if defined(_WIN32)
    // Windows opens the wide path as it is; bytes would go through the ANSI
    // code page and miss every name outside it.
    if (!path)
        return -1;
    const std::optional<std::vector<uint8_t>> file = readFile(std::filesystem::path(path));
#else
    const std::optional<std::string> narrow = path ? utf8Path(path) : std::nullopt;
    if (!narrow)
        return -1;
    const std::optional<std::vector<uint8_t>> file = readFile(std::filesystem::path(*narrow));
#endif
    if (!file)
        return -1;
    ImageHeader header;
    if (parseImage(*file, header) != ImageError::none)
        return -2;

    BootSession session(*state_);
    BootInfo info;
    if (const Outcome o = session.info(info); o != Outcome::ok)
        return resultOf(o);
    // The header is stored in the slot too, so the whole file has to fit, not just the body.
    if (file->size() > info.slotSize)
        return -2;

    if (const Outcome o = session.erase(); o != Outcome::ok)
        return resultOf(o);
    const std::size_t block = std::min<std::size_t>(info.maxPayload, session.linkPayload());
    const std::size_t total = file->size();
    const Outcome written = session.write(*file, block, [&](std::size_t done) {
        // With 51200 of 102439 bytes taken this reports 51200 * 96 / 102439 = 47.
        progress.set(static_cast<uint32_t>(done * kWrittenPercent / total));
    });
    if (written != Outcome::ok)
        return resultOf(written);
    if (const Outcome o = session.verify(static_cast<uint32_t>(total)); o != Outcome::ok)
        return resultOf(o);
    progress.set(kVerifiedPercent);
    // The switch comes last, so a failure in any earlier step returns without requesting it.
    if (const Outcome o = session.switchSlot(); o != Outcome::ok)
        return resultOf(o);
    progress.set(100);
    return 1;
}

} // namespace kyt::fwu
