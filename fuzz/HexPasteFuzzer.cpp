// The hex edit model's paste: any bytes, at any cursor, mode and selection,
// into data of any length and any row width.
#include "HexEditModel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace kyt::hexedit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    const auto count = static_cast<std::size_t>(data[0] | (data[1] << 8)) % 2048;
    const int bytesPerRow = 1 + data[2] % 64;
    const int windowLines = data[3] % 40;
    const Offset cursor = static_cast<Offset>(data[4] | (data[5] << 8)) - 16;
    const auto mode = static_cast<EDITMODE>(data[6] % 4);
    const uint8_t selection = data[7];
    const std::span<const uint8_t> rest(data + 8, size - 8);

    HexEditModel model;
    model.SetData(std::vector<uint8_t>(count, 0xA5));
    model.SetBytesPerRow(bytesPerRow);
    model.SetWindowLines(windowLines);
    model.SetCursor(cursor, mode);
    if (selection & 1) {
        // Selections as the mouse and keys make them: inside the data, either way round.
        const Offset from = static_cast<Offset>(rest.empty() ? 0 : rest[0]) % (model.Count() + 1);
        const Offset to = std::min<Offset>(model.Count(), from + (selection >> 2));
        if (selection & 2)
            model.SetSel(to, from);
        else
            model.SetSel(from, to);
    }
    const std::size_t before = model.Data().size();
    model.Paste(rest);
    // The cursor stays inside the data, and nothing beyond the pasted bytes appears.
    if (model.Cursor() < 0 || model.Cursor() > model.Count() || model.Data().size() > before + rest.size())
        __builtin_trap();
    model.SelectionText();
    model.GetScrollInfo();
    return 0;
}
