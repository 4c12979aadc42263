/*
 * LogHistory.h - how the main window's log stays bounded: the newest
 * kLogMaxLines lines are kept, a note above them counts the dropped ones,
 * and a line equal to the one before it only raises that line's repeat
 * count. A run whose CRC/WKC counters differ adds a line every cycle; this
 * keeps such a run at a fixed size.
 */
#ifndef KYT_LOG_HISTORY_H
#define KYT_LOG_HISTORY_H

#include <QString>

#include <cstdint>

inline constexpr int kLogMaxLines = 10000;

// A line that came nRepeat times in a row, as shown.
QString RepeatedLineText(const QString &strText, int nRepeat);
// The note above the kept lines.
QString DroppedLinesText(uint64_t u64Dropped);

#endif
