#pragma once

#include "engine/patterns/Pattern.h"

namespace gk
{
// After how many bars every playing lane (not muted, with an active step within its length) is back
// at its first step at the same time: the smallest n with n bars of each lane's steps a whole number
// of its passes. Lanes on "TAKT" fit every bar. 0 when no n up to maxBars works.
int barsUntilLanesMeet (const Pattern& pattern, int maxBars = 9999);
} // namespace gk
