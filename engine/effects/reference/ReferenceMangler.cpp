/*
 * Runs the reference WONKY stage one sample at a time. process() first makes the host's position
 * and tempo usable. Then, for each sample, it advances the beat and 1/16 clock, draws new CHAOS
 * nudges on each new beat and new random choices on each new 1/16, and glides every effect's
 * amount towards its knob plus nudge, or towards a force. It hands all of this in a Moment to the
 * twelve effects in a fixed order. prepare() must run before process(); through reset() it sets
 * the clock so that the very first sample starts a beat and a 1/16.
 */
#include "engine/effects/reference/ReferenceMangler.h"

#include "engine/effects/Mangler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace gk
{
using reference::Frame;
using reference::Moment;

void ReferenceMangler::prepare (double newSampleRate)
{
    // An infinite, NaN or sub-1000 Hz rate falls back to 44100 Hz, so every fade and glide
    // constant derived from it stays finite.
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 44100.0;
    const auto sr = (float) sampleRate;
    gate.prepare (sr);
    filter.prepare();
    kross.prepare();
    hacka.prepare (sr);
    glitch.prepare (sr);
    tonhojd.prepare (sr);
    frys.prepare (sr);
    stamma.prepare (sr);
    baklanges.prepare (sr);
    tejp.prepare (sr);
    scratch.prepare (sr);
    dubb.prepare (sr);
    reset();
}

void ReferenceMangler::reset() noexcept
{
    lastBeat = lastSixteenth = kNone;
    sinceBeat = sinceSixteenth = sinceBeatOfGrid = streamSample = 0;
    chaosTarget.fill (0.0f);
    chaosOffset.fill (0.0f);
    smoothed.fill (0.0f);
    smoothed[fxFilter] = 0.5f; // the FILTER's neutral point
    choices = {};
}

// Draws come in a fixed order from one generator, so after setSeed() the same run of 1/16s yields
// the same choices; each chance scales with the effect's current smoothed amount.
void ReferenceMangler::drawForSixteenth (int64_t sixteenth, float samplesPerBeat) noexcept
{
    const float sixteenthLength = samplesPerBeat * 0.25f;
    const float hackaAmount = smoothed[fxHacka], glitchAmount = smoothed[fxGlitch];
    const float pitchAmount = smoothed[fxTonhojd], freezeAmount = smoothed[fxFrys];

    choices.hackaDelay = 0.0f;
    // For example, HACKA at 0.5 repeats with chance 0.425; at 24000 samples per beat, a 1/16 is
    // 6000 samples and the delay is 6000 to 90000.
    if (random.nextFloat() < 0.85f * hackaAmount)
        choices.hackaDelay = (float) (random.nextInt (15) + 1) * sixteenthLength;

    choices.glitchActive = random.nextFloat() < 0.75f * glitchAmount;
    // Grain and rate are drawn even when the glitch stays inactive, so the generator advances the
    // same way regardless of the outcome.
    choices.glitchGrain = sixteenthLength / Mangler::grains[(size_t) random.nextInt (glitchAmount > 0.6f ? 4 : 2)];
    choices.glitchRate = Mangler::rates[(size_t) random.nextInt (glitchAmount > 0.4f ? 4 : 2)];

    choices.pitchRatio = 1.0f;
    if (random.nextFloat() < 0.8f * pitchAmount)
        choices.pitchRatio = Mangler::ratios[(size_t) random.nextInt (pitchAmount > 0.6f ? 6 : 2)];

    // The bit test also finds beats at negative positions, since -4 & 3 is 0.
    if ((sixteenth & 3) == 0) // a beat
    {
        choices.freezeActive = random.nextFloat() < 0.6f * freezeAmount;
        choices.freezeLength = (random.nextBool() ? 1.0f / 32.0f : 1.0f / 64.0f) * samplesPerBeat;
        // From here on, the count rises by one per sample until the next beat, including across
        // the 1/16 boundaries within that beat.
        sinceBeatOfGrid = 1;
    }
    else
    {
        ++sinceBeatOfGrid;
    }
}

void ReferenceMangler::process (float* left, float* right, int n, double ppq, double ppqPerSample, const float* amounts,
                                float chaosIn, std::array<float, kNumEffects>& levels,
                                const float* const* forces) noexcept
{
    if (left == nullptr || n <= 0 || sampleRate <= 0.0)
    {
        // Even without audio, the meters get the current amounts, and nothing else advances.
        levels = smoothed;
        return;
    }
    // A position that cannot be a host's is replaced by something safe: bar 1, 128 BPM.
    if (!std::isfinite (ppq) || std::abs (ppq) > 1.0e12)
        ppq = 0.0;
    if (!std::isfinite (ppqPerSample) || ppqPerSample <= 0.0)
        ppqPerSample = 128.0 / 60.0 / sampleRate;
    // This bounds samplesPerBeat to between 16 and ten million.
    ppqPerSample = std::clamp (ppqPerSample, 1.0e-7, 1.0 / 16.0);

    // Decaying echoes and filter tails must never crawl through denormals.
    const juce::ScopedNoDenormals noDenormals;

    const auto sr = (float) sampleRate;
    const float fadeSamples = 0.003f * sr;
    const float amountGlide = 1.0f - std::exp (-1.0f / fadeSamples); // 3 ms
    const float chaosGlide = 1.0f - std::exp (-1.0f / (0.03f * sr)); // 30 ms
    const float chaos = fxdsp::clamp01 (chaosIn);
    const auto samplesPerBeat = (float) (1.0 / ppqPerSample);
    std::array<float, kNumEffects> knob{};
    for (int k = 0; k < kNumEffects; ++k)
        knob[(size_t) k] = amounts != nullptr ? fxdsp::clamp01 (amounts[k]) : (k == fxFilter ? 0.5f : 0.0f);

    for (int i = 0; i < n; ++i)
    {
        Moment m;
        m.sampleRate = sr;
        m.fadeSamples = fadeSamples;
        m.samplesPerBeat = samplesPerBeat;
        m.position = ppq + (double) i * ppqPerSample;
        // The tiny bias keeps a position that rounds a hair below a beat from counting as the
        // previous beat.
        m.beat = fxdsp::floorToInt (m.position + 1.0e-7);

        // CHAOS, once per beat: one nudge per effect of at most +-0.9 x chaos.
        m.newBeat = m.beat != lastBeat;
        if (m.newBeat)
        {
            lastBeat = m.beat;
            sinceBeat = 0;
            for (auto& target : chaosTarget)
                target = 0.7f * chaos > random.nextFloat() ? (2.0f * random.nextFloat() - 1.0f) * chaos * 0.9f : 0.0f;
        }
        else
        {
            ++sinceBeat;
        }

        // The amounts: knob plus CHAOS, or a force (FILTER follows a force itself, the others take
        // the larger of force and amount), gliding over 3 ms.
        for (size_t k = 0; k < (size_t) kNumEffects; ++k)
        {
            chaosOffset[k] += (chaosTarget[k] - chaosOffset[k]) * chaosGlide;
            float a = std::max (0.0f, std::min (knob[k] + chaosOffset[k], 1.0f));
            const float force = (forces != nullptr && forces[k] != nullptr) ? forces[k][i] : -1.0f;
            if (force >= 0.0f)
            {
                const float f = std::min (force, 1.0f);
                // For example, with knob 0.3 and force 0.1, most effects stay at 0.3, but FILTER
                // goes to 0.1.
                a = k == (size_t) fxFilter ? f : std::max (a, f);
            }
            smoothed[k] += (a - smoothed[k]) * amountGlide;
        }

        // The 1/16 grid and its draws.
        const int64_t sixteenth = fxdsp::floorToInt (4.0 * m.position + 1.0e-7);
        if (sixteenth == lastSixteenth)
        {
            ++sinceSixteenth;
            ++sinceBeatOfGrid;
        }
        else
        {
            lastSixteenth = sixteenth;
            sinceSixteenth = 0;
            // Any change of index draws, so a host jumping back in a loop also starts a fresh
            // 1/16.
            drawForSixteenth (sixteenth, samplesPerBeat);
        }

        m.samplesIntoBeat = (float) std::max (0.0, m.position - (double) m.beat) * samplesPerBeat;
        m.sinceBeat = sinceBeat;
        m.sinceSixteenth = sinceSixteenth;
        m.sinceBeatOfGrid = sinceBeatOfGrid;
        m.streamSample = streamSample++;
        m.amount = smoothed;
        // The copy is taken after the draw, so effects see the new choices from the first sample
        // of their 1/16.
        m.choices = choices;

        // NaN and infinities count as silence.
        Frame x{ fxdsp::saneSample (left[i]), fxdsp::saneSample (right != nullptr ? right[i] : left[i]) };
        // The order matters: each effect records and transforms what the earlier ones produced.
        gate.process (x, m);
        filter.process (x, m);
        kross.process (x, m);
        hacka.process (x, m);
        glitch.process (x, m);
        tonhojd.process (x, m);
        frys.process (x, m);
        stamma.process (x, m);
        baklanges.process (x, m);
        tejp.process (x, m);
        scratch.process (x, m);
        dubb.process (x, m);
        left[i] = x.left;
        // A mono block feeds the left signal in as right too, and discards the right result.
        if (right != nullptr)
            right[i] = x.right;
    }
    levels = smoothed;
}
} // namespace gk
