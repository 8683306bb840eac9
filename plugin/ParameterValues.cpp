/*
 * Looks up each parameter's raw atomic value by ID once, at construction, so later reads only load
 * a pointer with relaxed ordering. The bundle getters gather those loads into the engine's knob
 * structures. Choice and integer parameters arrive as floats, so they are rounded and clamped
 * before they index anything. The groove-DNA tables are copied in at construction, so grooveKnobs
 * hands out pointers into memory this object owns. The state must already hold the full layout
 * when this is built.
 */
#include "plugin/ParameterValues.h"

#include "engine/loops/SoundGroup.h"
#include "plugin/ParameterIds.h"

#include <algorithm>

namespace
{
const std::atomic<float>* find (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* value = state.getRawParameterValue (id);
    jassert (value != nullptr); // every ID of the table is in the layout
    return value;
}
} // namespace

ParameterValues::ParameterValues (juce::AudioProcessorValueTreeState& state)
    : galen (find (state, gk::pid::galen))
    , tathet (find (state, gk::pid::tathet))
    , svang (find (state, gk::pid::svang))
    , sens (find (state, gk::pid::sens))
    , kaos (find (state, gk::pid::kaos))
    , lim (find (state, gk::pid::lim))
    , band (find (state, gk::pid::band))
    , xfade (find (state, gk::pid::xfade))
    , drift (find (state, gk::pid::drift))
    , ratchet (find (state, gk::pid::ratchet))
    , fyll (find (state, gk::pid::fyll))
    , mutera (find (state, gk::pid::mutera))
    , accent (find (state, gk::pid::accent))
    , pump (find (state, gk::pid::pump))
    , seed (find (state, gk::pid::seed))
    , ettan (find (state, gk::pid::ettan))
    , dejavu (find (state, gk::pid::dejavu))
    , rulle (find (state, gk::pid::rulle))
    , dela (find (state, gk::pid::dela))
    , dna (find (state, gk::pid::dna))
    , dnamangd (find (state, gk::pid::dnamangd))
    , troghet (find (state, gk::pid::troghet))
    , jitter (find (state, gk::pid::jitter))
    , interlock (find (state, gk::pid::interlock))
    , dwell (find (state, gk::pid::dwell))
    , turing (find (state, gk::pid::turing))
    , svans (find (state, gk::pid::svans))
    , gfilter (find (state, gk::pid::gfilter))
    , greso (find (state, gk::pid::greso))
    , gform (find (state, gk::pid::gform))
    , genv (find (state, gk::pid::genv))
    , gtejp (find (state, gk::pid::gtejp))
    , lasgroove (find (state, gk::pid::lasgroove))
    , out (find (state, gk::pid::out))
{
    // The loop starts at kGroupVirvel, so the entries before it (the kick's) stay null;
    // friktionKnobs reads over the same range and never touches them.
    for (int lane = gk::kGroupVirvel; lane < gk::kNumLanes; ++lane)
        dragOfLane[(size_t) lane] = find (state, gk::pid::dragOfLane[lane]);
    // fxId is the same function the layout uses to name the WONKY amounts, so index k here matches
    // effect k there.
    for (int k = 0; k < gk::kNumEffects; ++k)
        effectAmount[(size_t) k] = find (state, gk::fxId (k));
    // Each selectable table's values are copied from the front of its own 48-float array.
    for (int i = 0; i < kv::kDnaSelectable; ++i)
        std::copy (std::begin (kv::dnaTable[i].values), std::end (kv::dnaTable[i].values),
                   dnaTables[(size_t) i].begin());
}

gk::GrooveKnobs ParameterValues::grooveKnobs() const noexcept
{
    gk::GrooveKnobs g;
    // The stored float is rounded and clamped, so 2.4 gives choice 2 and no stored value can index
    // past the last drift setting.
    g.drift = juce::jlimit (0, gk::kNumDrift - 1, juce::roundToInt (read (drift)));
    g.ratchet = read (ratchet);
    g.fyll = read (fyll);
    g.mutera = read (mutera);
    g.accent = read (accent);
    g.pump = read (pump);
    // The Ettan choice index is turned into a bar count through gk::ettanBars, after the same
    // rounding and clamping.
    g.ettanBars = gk::ettanBars[juce::jlimit (0, gk::kNumEttan - 1, juce::roundToInt (read (ettan)))];
    g.dejavu = read (dejavu);
    // The seed is kept at least 1.
    g.seed = juce::jmax (1, juce::roundToInt (read (seed)));
    const int dnaChoice = juce::roundToInt (read (dna)); // 0 is "AV"
    // Choice 0 means off and gives null; choice k uses table k-1, so choice 3 reads dnaTables[2],
    // and a choice above kDnaSelectable is held to the last table.
    g.dna = dnaChoice <= 0 ? nullptr : dnaTables[(size_t) juce::jmin (dnaChoice, kv::kDnaSelectable) - 1].data();
    g.dnamangd = read (dnamangd);
    return g;
}

gk::FriktionKnobs ParameterValues::friktionKnobs() const noexcept
{
    gk::FriktionKnobs f; // the kick never drags: it is the anchor
    // Only the lanes from kGroupVirvel on are filled; the kick's drag keeps the structure's
    // default.
    for (int lane = gk::kGroupVirvel; lane < gk::kNumLanes; ++lane)
        f.drag[lane] = read (dragOfLane[(size_t) lane]);
    f.troghet = read (troghet);
    f.jitter = read (jitter);
    f.interlock = read (interlock);
    f.dwell = read (dwell);
    f.turing = read (turing);
    f.svans = read (svans);
    // Bool parameters hold 0 or 1 as floats, so 0.5 splits them.
    f.lasgroove = read (lasgroove) > 0.5f;
    return f;
}

gk::BusKnobs ParameterValues::busKnobs() const noexcept
{
    gk::BusKnobs b;
    b.gfilter = read (gfilter);
    b.greso = read (greso);
    b.gform = read (gform);
    b.genv = read (genv);
    b.gtejp = read (gtejp);
    b.lim = read (lim);
    b.band = read (band);
    return b;
}

std::array<float, gk::kNumEffects> ParameterValues::effectAmounts() const noexcept
{
    // Value-initialised, then every entry is overwritten in effect order.
    std::array<float, gk::kNumEffects> a{};
    for (size_t k = 0; k < a.size(); ++k)
        a[k] = read (effectAmount[k]);
    return a;
}
