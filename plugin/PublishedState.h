#pragma once

#include "engine/effects/FxTable.h"
#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"
#include "engine/player/Player.h"

#include <array>
#include <atomic>
#include <cstdint>

// What the audio thread and the operations publish for the editor, which only reads it. Single
// values cross threads as atomics; a torn read across fields only shows last block's value for a
// frame.
struct PublishedState
{
    // Bumped by any change the editor must redraw: slots, files, saved recordings, scenes, knobs.
    std::atomic<int> uiVersion{ 0 };
    // Bumped on every change of the live pattern.
    std::atomic<int> patternVersion{ 0 };

    // Transport as the last block saw it.
    std::atomic<bool> hostPlaying{ false };
    std::atomic<double> positionQuarterNotes{ 0.0 };
    std::atomic<double> tempoBpm{ 128.0 };
    std::atomic<int64_t> blocksProcessed{ 0 };
    std::atomic<int> playingBank{ 0 };
    std::atomic<int> chainPosition{ -1 }; // -1 while no chain plays

    // MIDI control messages taken in (notes 48..57, controllers 1, 120, 123).
    std::atomic<int> midiEventsReceived{ 0 };

    // RULLEN: lanes changed so far and the last one changed (-1 before any).
    std::atomic<int> rollChanges{ 0 };
    std::atomic<int> rollLastLane{ -1 };

    // Meters.
    std::atomic<float> outputPeakLinear{ 0.0f };
    std::array<std::atomic<float>, gk::kNumEffects> effectLevels{};
    std::atomic<float> glueEnvelope{ 0.0f };
    std::atomic<float> glueGainReduction{ 0.0f };
    std::atomic<int> soundingVoices{ 0 };

    // Per lane, what the player did in the last block.
    struct Lane
    {
        std::atomic<int> currentStep{ 0 };
        std::atomic<int> hits{ 0 };
        std::atomic<int> lastDragMicroseconds{ 0 };
        std::atomic<int> duckPermille{ 0 };
        std::atomic<int> dwells{ 0 };
        std::atomic<int> postBursts{ 0 };
        std::atomic<int> moves{ 0 };
    };
    std::array<Lane, gk::kNumLanes> lanes{};

    // The loops the audio thread may still read: each voice's loop (null when silent), then the four
    // loops of the last block. A retired loop is freed only once it is named nowhere here.
    static constexpr int kVoiceLoops = gk::Player::kVoices;
    static constexpr int kLoopsInUse = kVoiceLoops + 4;
    std::array<std::atomic<const gk::LoopData*>, kLoopsInUse> loopsInUse{};

    bool namesLoop (const gk::LoopData* loop) const noexcept
    {
        for (const auto& l : loopsInUse)
            if (l.load (std::memory_order_acquire) == loop)
                return true;
        return false;
    }

    void copyLaneMeters (const gk::Player::LaneMeters& m) noexcept
    {
        for (size_t l = 0; l < lanes.size(); ++l)
        {
            auto& lane = lanes[l];
            lane.currentStep.store (m.step[l], std::memory_order_relaxed);
            lane.hits.store (m.hits[l], std::memory_order_relaxed);
            lane.lastDragMicroseconds.store (m.dragMicros[l], std::memory_order_relaxed);
            lane.duckPermille.store (m.duckPermille[l], std::memory_order_relaxed);
            lane.dwells.store (m.dwells[l], std::memory_order_relaxed);
            lane.postBursts.store (m.postBursts[l], std::memory_order_relaxed);
            lane.moves.store (m.moves[l], std::memory_order_relaxed);
        }
    }
};
