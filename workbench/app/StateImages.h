/*
 * StateImages.h - the twelve images of the four state buttons (INIT, PREOP,
 * SAFEOP, OP), each normal (grey), current (green) and error (red), drawn
 * at 130 x 43 pixels.
 */
#ifndef KYT_STATE_IMAGES_H
#define KYT_STATE_IMAGES_H

#include "StateRules.h"

#include <QPixmap>

inline constexpr int kStateImageWidth = 130;
inline constexpr int kStateImageHeight = 43;

// The image of state button nBtn (0 INIT .. 3 OP) in the given kind.
QPixmap StateImagePixmap(int nBtn, StateImage kind);
QString StateBtnCaption(int nBtn);

#endif
