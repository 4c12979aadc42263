/*
 * Keeps one vector of rows per slave and checks the slave number before touching the array, so a
 * number out of range reads as an empty list.
 */
#include "ObjDictStore.h"

#include <utility>

int ObjDictStore::RowCnt(int nSlv) const
{
    return Valid(nSlv) ? static_cast<int>(m_aRows[static_cast<std::size_t>(nSlv)].size()) : 0;
}

std::span<const ObjDictRow> ObjDictStore::Rows(int nSlv) const
{
    if (!Valid(nSlv))
        return {};
    // The span points into the vector, so Append or Clear on this slave can invalidate it.
    return m_aRows[static_cast<std::size_t>(nSlv)];
}

void ObjDictStore::Clear(int nSlv)
{
    if (Valid(nSlv)) {
        // Give the memory back: a big dictionary should not stay reserved.
        std::vector<ObjDictRow>().swap(m_aRows[static_cast<std::size_t>(nSlv)]);
    }
}

bool ObjDictStore::Append(int nSlv, ObjDictRow row)
{
    if (!Valid(nSlv))
        return false;
    auto &rows = m_aRows[static_cast<std::size_t>(nSlv)];
    if (rows.size() >= static_cast<std::size_t>(kRowCap))
        return false;
    rows.push_back(std::move(row));
    return true;
}
