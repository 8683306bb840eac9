#include "engine/effects/FxRing.h"

#include <algorithm>

namespace gk
{
void FxRing::setSize (int samplesPerChannel)
{
    size = std::max (4, samplesPerChannel);
    buffer.setSize (2, size, false, true, false);
    clear();
}

void FxRing::clear() noexcept
{
    buffer.clear();
    // The effects write through raw pointers every sample; taking them here marks the buffer
    // as holding audio.
    data[0] = buffer.getWritePointer (0);
    data[1] = buffer.getWritePointer (1);
    writeIndex = 0;
}
} // namespace gk
