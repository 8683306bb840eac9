#pragma once

#include "engine/loops/LoopData.h"
#include "sprak/Sprak.h"

// The name a loop is shown by. The start loops are the program's own and speak the interface's language; a user's
// file keeps its name, whatever word of the word list it happens to be ("BAS.wav" stays "BAS").
inline bool isStartLoop (const gk::LoopData& loop)
{
    return loop.path.startsWith ("synth:");
}

inline juce::String shownLoopName (const gk::LoopData& loop)
{
    return isStartLoop (loop) ? sprak::tr (loop.name) : loop.name;
}
