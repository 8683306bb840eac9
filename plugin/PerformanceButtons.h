#pragma once

#include "engine/effects/FxTable.h"

// The eight performance buttons (MIDI notes 49..56): each forces one WONKY effect while held.
struct PerfDef
{
    const char* name;
    int effect;
    float value;
    const char* hint;
};

inline constexpr PerfDef kPerfDefs[8]{
    { "STAMMA", gk::fxStamma, 1.0f, "stammar på 1/32" },
    { "BAKLÄNGES", gk::fxBaklanges, 1.0f, "allt spelas baklänges" },
    { "BROMS", gk::fxTejp, 1.0f, "bandet bromsar in" },
    { "FRYS", gk::fxFrys, 1.0f, "fryser ljudet" },
    { "GLITCH", gk::fxGlitch, 1.0f, "hackar sönder" },
    { "HACKA", gk::fxHacka, 1.0f, "gate i 1/16" },
    { "MÖRKER", gk::fxFilter, 0.08f, "filtret stängs" },
    { "DUBB", gk::fxDubb, 1.0f, "eko på allt" },
};
