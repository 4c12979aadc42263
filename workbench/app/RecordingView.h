/*
 * RecordingView.h - what the plot window shows of an opened recording: the
 * time span in view (zoom and pan), the cursor and its reading of every
 * value, and for drawing the least and greatest value of each series per
 * pixel column, so a recording of millions of rows draws as fast as a
 * short one. Plain data, no widgets.
 */
#ifndef KYT_RECORDING_VIEW_H
#define KYT_RECORDING_VIEW_H

#include "kyt/services/Recording.h"

#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

class RecordingView {
public:
    void SetRecording(kyt::services::Recording rec);
    const kyt::services::Recording &Rec() const { return m_rec; }
    bool IsOpen() const { return m_rec.rows() > 0; }

    double Start() const { return m_dStart; }
    double End() const { return m_dEnd; }
    // The whole recording.
    void ZoomAll();
    // The span from t0 to t1 (at least a microsecond), kept inside the recording.
    void SetView(double dT0, double dT1);
    // Narrower by factor (> 1 zooms in) around t.
    void ZoomAt(double dFactor, double dT);
    // Later by dt seconds (earlier when negative).
    void Pan(double dDt);

    void SetCursor(double dT);
    double Cursor() const { return m_dCursor; }
    // The row at the cursor: the last one at or before it.
    std::size_t CursorRow() const { return m_rec.rowAt(m_dCursor); }
    // "t = 1.234567 s, exchange 1234" then one line per column with its
    // header and value at the cursor.
    QString CursorText() const;

    // One pair (least, greatest) per pixel column of a plot nWidth wide for
    // column c; NaN pairs where the column has no rows.
    std::vector<std::pair<double, double>> Columns(std::size_t c, int nWidth) const;
    // Least and greatest of every series in view; {0, 1} when none.
    std::pair<double, double> ValueRange() const;

private:
    kyt::services::Recording m_rec;
    double m_dStart = 0;
    double m_dEnd = 1;
    double m_dCursor = 0;
};

#endif
