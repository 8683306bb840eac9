#pragma once

#include "engine/effects/FxTable.h"
#include "engine/effects/MasterBus.h"
#include "engine/player/Groove.h"
#include "engine/player/GrooveDna.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The parameters' raw values, looked up once by ID so the audio thread never searches by name, and
// gathered into the bundles the engine takes. Every member is named after its parameter.
class ParameterValues
{
public:
    explicit ParameterValues (juce::AudioProcessorValueTreeState& state);

    // One parameter's plain value, as the audio thread reads it.
    static float read (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }

    gk::GrooveKnobs grooveKnobs() const noexcept;
    gk::FriktionKnobs friktionKnobs() const noexcept;
    gk::BusKnobs busKnobs() const noexcept;
    std::array<float, gk::kNumEffects> effectAmounts() const noexcept;

    float swing() const noexcept { return read (svang); }
    float outputDb() const noexcept { return read (out); }
    float chaos() const noexcept { return read (kaos); }
    float sceneFade() const noexcept { return read (xfade); }
    float galenskap() const noexcept { return read (galen); }
    float density() const noexcept { return read (tathet); }
    float sensitivity() const noexcept { return read (sens); }
    bool splitBands() const noexcept { return read (dela) > 0.5f; }
    float rullen() const noexcept { return read (rulle); }
    bool grooveLocked() const noexcept { return read (lasgroove) > 0.5f; }

private:
    using Value = const std::atomic<float>*;
    Value galen, tathet, svang, sens, kaos, lim, band, xfade, drift, ratchet, fyll, mutera, accent, pump, seed, ettan,
        dejavu, rulle, dela, dna, dnamangd, troghet, jitter, interlock, dwell, turing, svans, gfilter, greso, gform,
        genv, gtejp, lasgroove, out;
    std::array<Value, gk::kNumLanes> dragOfLane{}; // the kick's entry stays null
    std::array<Value, gk::kNumEffects> effectAmount{};

    // The groove-DNA tables, copied so the audio thread reads memory of its own.
    std::array<std::array<float, 48>, kv::kDnaSelectable> dnaTables{};
};
