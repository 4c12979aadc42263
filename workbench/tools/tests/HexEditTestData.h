// What both hex edit test files share: the edit mode as a test-data type
// and a run of bytes 0, 1, 2, ...
#pragma once

#include "HexEditModel.h"

#include <QMetaType>

#include <cstdint>
#include <numeric>
#include <vector>

Q_DECLARE_METATYPE(kyt::hexedit::EDITMODE)

inline std::vector<std::uint8_t> Sequence(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}
