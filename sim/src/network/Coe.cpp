// CoE SDO requests and the fetch of a read's result.
#include "NetworkState.hpp"
#include "Sdo.hpp"

namespace kyt::sim::network {

using namespace wire;

namespace {

constexpr std::size_t kSdoHeader = 12;
constexpr uint8_t kSdoDownload = 0;
constexpr uint8_t kSdoUpload = 1;

// The request holds the direction at 0, the slave at 1, the index at 2, the subindex at 4, the
// complete access flag at 5, the size at 6 and the data from 12 on.
void sdoRequest(NetState &n, CommandContext &c)
{
    const auto p = c.request().body();
    if (p.size() < kSdoHeader)
        return refuse(c);
    const uint8_t direction = p[0];
    Slave *s = n.slave(p[1]);
    const uint16_t index = loadLe16(&p[2]);
    const uint8_t subindex = p[4];
    const bool completeAccess = p[5] != 0;
    const uint16_t size = loadLe16(&p[6]);
    // The size is checked against the body for downloads only; an upload carries no data. Nothing
    // has been changed yet when a request is refused here.
    if (!s || direction > kSdoUpload || (direction == kSdoDownload && p.size() < kSdoHeader + size))
        return refuse(c);

    SdoOutcome o;
    if (direction == kSdoUpload) {
        o = sdoUpload(*s, index, subindex, completeAccess);
        // A failed upload empties the result, so that sdoGet cannot return the data of an earlier
        // read. A download leaves the result alone.
        n.sdoResult = o.ok() ? o.data : std::vector<uint8_t>{};
    } else {
        o = sdoDownload(*s, index, subindex, completeAccess, p.subspan(kSdoHeader, size));
        n.syncLayout();
    }
    n.sdoAbort = o.abortCode;
    complete(c, kMailboxPolls, o.ok());
}

void sdoGet(NetState &n, CommandContext &c) { c.reply(n.sdoResult); }

} // namespace

void registerCoe(VirtualChip &chip, const std::shared_ptr<NetState> &state)
{
    serveOn(chip, state, 0x0A, sdoRequest);
    serveOn(chip, state, 0x0B, sdoGet);
}

} // namespace kyt::sim::network
