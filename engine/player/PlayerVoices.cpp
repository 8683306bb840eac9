/*
 * Voices, the MIDI note stream and the lane echo for Player. trigger() turns one queued hit into a
 * voice: it chokes the lane, picks a voice, works out the read length and fades, sets the effect
 * forces, starts the interlock ducks, tail cuts and pump, and sends a MIDI note. render() cuts a
 * block into segments at each pending hit's offset, so every hit starts on its exact sample, and
 * renderVoice() mixes each active voice into the outputs and echo sends. The lane duck envelopes
 * and the pump envelope are shared: trigger() sets them, renderVoice() reads them per sample and
 * render() decays them per segment. runEcho() reads the sends that render() filled, so it must run
 * after render() on the same block.
 */
#include "engine/player/Player.h"

#include "engine/patterns/LaneTiming.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace gk
{
namespace
{
    using laneTiming::clampf;

    // Topology-preserving state-variable filter coefficients (k = damping, i.e. 1/Q).
    struct SvfCoeffs
    {
        // Coefficients of the filter in svfTick; k is the damping that a high-pass output needs.
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;

        // Computes the standard trapezoidal coefficients from the warped gain g = tan(pi * fc /
        // sampleRate); fc must stay below Nyquist, which every caller here keeps by clamping it to
        // 0.45 of the sample rate.
        void set (double fc, double sampleRate, float damping) noexcept
        {
            const double g = std::tan (juce::MathConstants<double>::pi * fc / sampleRate);
            const double a = 1.0 / (1.0 + g * (g + damping));
            a1 = (float) a;
            a2 = (float) (g * a);
            a3 = (float) (g * g * a);
            k = damping;
        }
    };

    // One step of the filter: returns the band-pass output and leaves low-pass in lp.
    inline float svfTick (float x, float& s1, float& s2, float a1, float a2, float a3, float& lp) noexcept
    {
        // s1 and s2 are the two integrator states; each update leaves the trapezoidal form 2 * v -
        // s for the next sample.
        const float v3 = x - s2;
        const float v1 = a1 * s1 + a2 * v3;
        const float v2 = s2 + a2 * s1 + a3 * v3;
        s1 = 2.0f * v1 - s1;
        s2 = 2.0f * v2 - s2;
        lp = v2;
        return v1;
    }

    // Zeroes values below 1e-20, so filter states that decay toward silence reach exactly zero
    // instead of lingering as ever smaller values.
    inline float flushTiny (float x) noexcept
    {
        return std::abs (x) < 1.0e-20f ? 0.0f : x;
    }
} // namespace

// Starts a linear fade to silence over at least one sample; renderVoice scales the gain by
// chokeRemain / chokeTotal and ends the voice when chokeRemain reaches zero.
void Player::startFade (Voice& v, int samples) noexcept
{
    v.chokeRemain = std::max (1, samples);
    v.chokeTotal = v.chokeRemain;
}

// Adds one three-byte MIDI event; midiBase shifts the offset from the current piece to the
// caller's buffer, and a negative offset is moved to the piece start.
void Player::midiNote (int status, int note, int velocity, int offset) noexcept
{
    // Outside process(), or once the per-block budget is used up, the event is dropped so the
    // buffer never grows.
    if (midi == nullptr || midiBudget <= 0)
        return;
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) note, (juce::uint8) velocity };
    midi->addEvent (bytes, 3, midiBase + std::max (0, offset));
    --midiBudget;
}

// Redesigns a lane's masking band-pass only when its centre frequency has changed since the last
// design.
void Player::updateMaskCoefficients (LaneState& ls) noexcept
{
    if (ls.maskFreqCached == ls.duckFreq)
        return;
    SvfCoeffs c;
    // The centre is capped at 0.45 of the sample rate to stay under Nyquist, where the tan in set
    // would blow up.
    c.set (std::min ((double) ls.duckFreq, 0.45 * sampleRate), sampleRate, 0.7f);
    ls.maskA1 = c.a1;
    ls.maskA2 = c.a2;
    ls.maskA3 = c.a3;
    ls.maskFreqCached = ls.duckFreq;
}

// Rejects hits with no loop, an unprepared player, a lane or slice out of range, or a slice whose
// start lies outside its source buffer, before touching any voice.
void Player::trigger (const Pending& hit, int offset) noexcept
{
    if (hit.loop == nullptr || sampleRate <= 0.0 || hit.lane < 0 || hit.lane >= kNumLanes)
        return;
    const LoopData& loop = *hit.loop;
    if (hit.slice < 0 || hit.slice >= (int) loop.slices.size())
        return;
    const Slice& slice = loop.slices[(size_t) hit.slice];
    const auto& buffer = loop.sourceFor (slice);
    const int bufferLength = buffer.getNumSamples();
    const int len = slice.length;
    const int a = slice.start;
    if (buffer.getNumChannels() < 1 || bufferLength < 2 || len <= 0 || a < 0 || a >= bufferLength)
        return;

    const int lane = hit.lane;

    // Choke: a new hit on a lane fades out what the lane is still playing.
    for (auto& v : voices)
        if (v.active && v.lane == lane && v.chokeRemain == 0)
            startFade (v, (int) std::floor (0.004 * sampleRate));

    // First free voice by index.
    int chosen = -1;
    for (int i = 0; i < kVoices && chosen < 0; ++i)
        if (!voices[(size_t) i].active)
            chosen = i;
    if (chosen < 0)
    {
        // All busy: steal the oldest, without a fade.
        chosen = 0;
        // Strict comparison: among equally old voices the lowest index is taken.
        for (int i = 1; i < kVoices; ++i)
            if (voices[(size_t) i].age > voices[(size_t) chosen].age)
                chosen = i;
    }

    // start is a fraction of the slice; 0.5 on a 1000-sample slice starts reading at slice.start +
    // 500.
    const double start = clampf (hit.start, 0.0f, 0.9f);
    const int startSample = a + (int) std::floor (start * len);
    const double loopRate = loop.sampleRate > 0.0 && std::isfinite (loop.sampleRate) ? loop.sampleRate : sampleRate;
    // Pitch is in semitones clamped to four octaves either way, and the loop's own sample rate is
    // folded in; +12 on a 44.1 kHz loop played at 48 kHz gives 2 * 44100 / 48000 = 1.8375 source
    // samples per output sample.
    const double rate = std::pow (2.0, std::clamp (hit.pitch, -48, 48) / 12.0) * loopRate / sampleRate;

    // L is the read length in source samples: lengthScale above 1 keeps the whole slice, and below
    // 0.05 is held at 5 percent.
    int L;
    const float scale = std::isfinite (hit.lengthScale) ? hit.lengthScale : 1.0f;
    if (scale > 1.0f)
        L = len;
    else if (scale < 0.05f)
        L = (int) std::floor (len * 0.05);
    else
        L = (int) std::floor (len * (double) scale);
    L = std::max (L, 64);
    // cutAfter counts output samples, so it is multiplied by rate to get source samples.
    if (hit.cutAfter > 0)
        L = std::min (L, std::max (64, (int) std::floor (hit.cutAfter * rate)));
    // The read may not pass the slice end from the start point, but never drops below 64; e.g. a
    // 1000-sample slice at start 0.9 with scale 0.5 gives min(500, 100) = 100.
    L = std::max (64, std::min (L, len - (int) std::floor (start * len)));

    // Two samples are kept back from the buffer end so interpolation always has a following
    // sample.
    const int roomAfterStart = bufferLength - 2 - startSample;
    // Smear replaces the length worked out above and may read past the slice end, up to the end of
    // the buffer.
    if (hit.smearSamples > 0)
        L = std::max (64, std::min (roomAfterStart, (int) std::floor (hit.smearSamples * rate)));

    int tailFade = 0;
    // A tail sets the length to the tail time in source samples; the fade covers 35 percent of the
    // tail, or 70 percent when the tail stretches the hit beyond its earlier length.
    if (hit.tailSamples > 0)
    {
        const int T = (int) std::floor (hit.tailSamples * rate);
        if (T <= 63)
        {
            L = 64;
            tailFade = std::max (16, (int) std::floor (0.35 * hit.tailSamples));
        }
        else
        {
            const int before = L;
            L = std::min (T, std::max (64, roomAfterStart));
            tailFade = std::max (16, (int) std::floor ((T > before ? 0.7 : 0.35) * hit.tailSamples));
        }
    }

    auto& v = voices[(size_t) chosen];
    // Resetting the whole voice clears every filter, mask and dull state left by a stolen or
    // finished voice.
    v = Voice{};
    v.active = true;
    v.loop = hit.loop;
    v.lane = lane;
    v.startSample = startSample;
    v.length = L;
    v.band = slice.band;
    v.rate = rate;
    v.amp = std::isfinite (hit.amp) ? hit.amp : 0.0f;
    v.reverse = hit.reverse;
    v.tailFade = tailFade;
    v.dull = clampf (hit.dull, 0.0f, 1.0f);
    v.src[0] = buffer.getReadPointer (0);
    // A mono source feeds both channels.
    v.src[1] = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : v.src[0];
    v.srcLength = bufferLength;
    // The lane's current settings are taken at once, so the per-segment smoothing in renderVoice
    // starts from them instead of gliding from the defaults.
    if (pattern != nullptr)
    {
        const auto& l = pattern->lanes[lane];
        v.filter = clampf (l.filter, 0.0f, 1.0f);
        v.drive = clampf (l.drive, 0.0f, 1.0f);
        v.echo = clampf (l.echo, 0.0f, 1.0f);
    }

    // Effect locks apply even to ghosts and previews, since this runs before the sounding check;
    // each lock holds for at least one sample.
    for (int j = 0; j < 2; ++j)
    {
        const int fx = hit.fx[j];
        if (fx >= 0 && fx < kNumFx)
        {
            fxForce[(size_t) fx] = clampf (hit.fxAmount[j], 0.0f, 1.0f);
            fxHold[(size_t) fx] = std::max (1, hit.holdSamples);
        }
    }

    if (!hit.sounding)
        return;

    ++laneMeters.hits[(size_t) lane];

    // Interlock above 0.001 ducks every higher-numbered lane and tunes its masking band-pass to
    // maskFreq of this lane.
    const float il = friktion.interlock;
    if (il > 0.001f)
    {
        for (int later = lane + 1; later < kNumLanes; ++later)
        {
            lanes[(size_t) later].duckEnv = 1.0f;
            lanes[(size_t) later].duckFreq = maskFreq[lane];
        }
    }
    if (il > 0.6f)
    {
        // Above 0.6 each later lane's tail may be cut; the chance rises linearly from 0 to 0.7,
        // e.g. interlock 0.8 gives 0.2 / 0.4 * 0.7 = 0.35.
        const float chance = (il - 0.6f) / 0.4f * 0.7f;
        for (int i = 0; i < kVoices; ++i)
        {
            auto& other = voices[(size_t) i];
            // Only tails: a voice that starts on this very sample is not cut at its onset.
            if (i == chosen || !other.active || other.lane <= lane || other.chokeRemain > 0 || other.age == 0)
                continue;
            // A linear congruential step; its top 24 bits divided by 2^24 give a uniform value in
            // 0..1.
            tailCutRng = tailCutRng * 1664525u + 1013904223u;
            if ((float) (tailCutRng >> 8) / 16777216.0f < chance)
                startFade (other, (int) std::floor (0.003 * sampleRate));
        }
    }
    // A kick hit restarts the pump that renderVoice applies to the other lanes.
    if (isKickLane (lane))
        pumpEnv = 1.0f;

    if (midi != nullptr)
    {
        auto& ls = lanes[(size_t) lane];
        const int note = kMidiNoteBase + lane;
        // Ends the lane's previous note first; a note-off that fell due earlier in the block is
        // placed at its own time, not at this hit.
        if (ls.noteOffAt >= 0)
        {
            // A note whose end already came earlier in the block ends there, not here.
            midiNote (0x80, note, 0, std::min (ls.noteOffAt, offset));
            ls.noteOffAt = -1;
        }
        // A note-on needs more than 2 * kNumLanes of budget left, keeping room for every lane's
        // note-off.
        if (midiBudget > 2 * kNumLanes)
        {
            int velocity;
            // Quiet hits still send velocity 6, since velocity 0 would read as a note-off.
            if (v.amp < 0.05f)
                velocity = 6;
            else if (v.amp > 1.0f)
                velocity = 127;
            else
                velocity = std::clamp ((int) std::lround (v.amp * 127.0f), 0, 127);
            midiNote (0x90, note, velocity, offset);
            const int maxLength = std::max (1, (int) std::floor (0.12 * sampleRate));
            // The note lasts as long as the voice reads, converted back to output samples by
            // dividing by rate, and at most 120 ms.
            ls.noteOffAt = offset + std::clamp ((int) std::floor (L / rate), 1, maxLength);
        }
    }
}

// Clears the outputs, sends and force channels, then renders in segments split at pending hit
// offsets so every hit starts on its own sample.
void Player::render (float* left, float* right, int n, float* const* fxForces) noexcept
{
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    std::fill (sendL.begin(), sendL.begin() + n, 0.0f);
    std::fill (sendR.begin(), sendR.begin() + n, 0.0f);
    sendUsed = false;
    // -1 marks a force channel with no effect lock for a sample.
    if (fxForces != nullptr)
        for (int e = 0; e < kNumFx; ++e)
            if (fxForces[e] != nullptr)
                std::fill (fxForces[e], fxForces[e] + n, -1.0f);

    const float il = friktion.interlock;
    // Per-sample duck decay with a time constant from 35 ms at no interlock to 60 ms at full
    // interlock.
    const float duckDecay = (float) std::exp (-1.0 / ((0.035 + 0.025 * il) * sampleRate));

    int segStart = 0;
    while (segStart < n)
    {
        // Due hits start in the order they were scheduled; the rest keep their order.
        int kept = 0;
        // Hits due at or before this segment start fire in queue order; the rest are compacted to
        // the front in their old order, in place, without allocating.
        for (int q = 0; q < numPending; ++q)
        {
            if (pending[(size_t) q].offset <= segStart)
            {
                // A step decided ahead that has begun to sound is no longer withdrawn.
                if (pending[(size_t) q].decidedAhead)
                    keepAhead (pending[(size_t) q].lane);
                trigger (pending[(size_t) q], segStart);
            }
            else
                pending[(size_t) kept++] = pending[(size_t) q];
        }
        numPending = kept;

        // The segment runs to the next pending hit or to the block end; a hit due beyond the block
        // leaves segEnd at n.
        int segEnd = n;
        for (int q = 0; q < numPending; ++q)
            segEnd = std::min (segEnd, pending[(size_t) q].offset);
        const int len = segEnd - segStart;

        // A one-pole step with a 15 ms time constant over the whole segment; at 48 kHz a
        // 720-sample segment moves lane settings 1 - e^-1, about 63 percent, of the way to their
        // targets.
        segSmooth = (float) (1.0 - std::exp (-len / (0.015 * sampleRate)));
        segDuckDecay = duckDecay;
        for (auto& v : voices)
        {
            if (!v.active)
                continue;
            renderVoice (v, left + segStart, right + segStart, sendL.data() + segStart, sendR.data() + segStart, len);
            v.age += len;
        }

        // renderVoice decays only its local copies, so the shared pump and duck envelopes are
        // decayed here by the same per-sample factor raised to the segment length, then zeroed
        // once negligible.
        const float segPump = (float) std::pow ((double) pumpDecay, (double) len);
        pumpEnv = pumpEnv * segPump < 1.0e-6f ? 0.0f : pumpEnv * segPump;
        const float segDuck = (float) std::pow ((double) duckDecay, (double) len);
        for (auto& ls : lanes)
            ls.duckEnv = (il <= 0.001f || ls.duckEnv * segDuck < 1.0e-5f) ? 0.0f : ls.duckEnv * segDuck;

        // Each held effect force fills its channel for as much of the segment as its hold still
        // covers.
        for (int e = 0; e < kNumFx; ++e)
        {
            auto& hold = fxHold[(size_t) e];
            if (hold <= 0)
                continue;
            const int count = std::min (len, hold);
            if (fxForces != nullptr && fxForces[e] != nullptr)
                std::fill (fxForces[e] + segStart, fxForces[e] + segStart + count, fxForce[(size_t) e]);
            hold -= count;
        }

        segStart = segEnd;
    }

    // Hits left pending keep their timing relative to the next block.
    for (int q = 0; q < numPending; ++q)
        pending[(size_t) q].offset -= n;
}

// Mixes up to n samples of one voice into the outputs and, when its echo is up, into the sends;
// the voice ends when its read length, its source buffer or its choke fade runs out.
void Player::renderVoice (Voice& v, float* outL, float* outR, float* sL, float* sR, int n) noexcept
{
    // Lane settings glide once per segment toward the pattern's values by segSmooth.
    if (pattern != nullptr)
    {
        const auto& lane = pattern->lanes[v.lane];
        v.filter += (clampf (lane.filter, 0.0f, 1.0f) - v.filter) * segSmooth;
        v.drive += (clampf (lane.drive, 0.0f, 1.0f) - v.drive) * segSmooth;
        v.echo += (clampf (lane.echo, 0.0f, 1.0f) - v.echo) * segSmooth;
    }

    const double L = v.length;
    const double Lm1 = L - 1.0;
    // A 1.5 ms linear fade-in; the fade-out lasts tailFade output samples, or 6 ms, scaled by rate
    // into read-position units.
    const double fadeIn = 0.0015 * sampleRate;
    const double invFadeIn = 1.0 / fadeIn;
    const double fadeOut = (v.tailFade > 0 ? (double) v.tailFade : 0.006 * sampleRate) * v.rate;
    const double invFadeOut = fadeOut > 0.0 ? 1.0 / fadeOut : 0.0;

    // Lane filter: below 0.5 darker (low-pass), above thinner (high-pass).
    const float f = v.filter - 0.5f;
    const bool useFilter = std::abs (f) > 0.01f;
    const bool highPass = f > 0.0f;
    SvfCoeffs fc;
    if (useFilter)
    {
        // The setting is usually steady for the whole hit: design the filter only when it moves.
        if (v.filterDesignedFor != v.filter)
        {
            // Filter values above 0.5 sweep a high-pass from 20 Hz up to 20 * 2^8.5, about 7.2
            // kHz; below 0.5 a low-pass from 20 kHz down to 20000 * 2^-9, about 39 Hz.
            double cutoff = highPass ? 20.0 * std::pow (2.0, 17.0 * f) : 20000.0 * std::pow (2.0, 18.0 * f);
            cutoff = std::clamp (cutoff, 10.0, 0.45 * sampleRate);
            fc.set (cutoff, sampleRate, 1.1f);
            v.filterDesignedFor = v.filter;
            v.filterA[0] = fc.a1;
            v.filterA[1] = fc.a2;
            v.filterA[2] = fc.a3;
        }
        fc.a1 = v.filterA[0];
        fc.a2 = v.filterA[1];
        fc.a3 = v.filterA[2];
        fc.k = 1.1f;
    }
    else
    {
        // Inside the dead zone around 0.5 the filter is off, and its states are cleared so
        // switching it back on starts from silence.
        v.filterS1[0] = v.filterS1[1] = v.filterS2[0] = v.filterS2[1] = 0.0f;
    }

    const bool useDrive = v.drive > 0.005f;
    // Drive gains the input up to 9 times before tanh and divides by that gain to the 0.75 power
    // after; full drive gives 9 in and about 0.19 out.
    const float drivePre = 1.0f + 8.0f * v.drive;
    const float drivePost = useDrive ? 1.0f / std::pow (drivePre, 0.75f) : 1.0f;
    const bool useEcho = v.echo > 0.001f;
    const float echo = v.echo;
    const bool useDull = v.dull > 0.0f;
    const float dull = v.dull;
    const float dc = dullCoeff;

    auto& ls = lanes[(size_t) v.lane];
    const float il = friktion.interlock;
    float env = ls.duckEnv;
    // The masking filter runs for the voice's whole life (so it is settled when a duck arrives).
    const bool useMask = !isKickLane (v.lane) && il > 0.001f;
    if (!useMask)
    {
        v.duck = 0.0f;
        v.maskS1[0] = v.maskS1[1] = v.maskS2[0] = v.maskS2[1] = 0.0f;
    }
    else
    {
        updateMaskCoefficients (ls);
    }
    // The mask subtracts up to 63 percent of the band-pass around duckFreq, reaching full weight
    // at interlock 0.71; the duck itself lowers the gain by up to 60 percent.
    const float maskWeight = 0.7f * 0.9f * std::min (1.0f, 1.4f * il);
    const float duckGain = 0.6f * il;
    const float duckDecay = segDuckDecay;
    const float duckSmooth = duckSmoothCoeff;
    const float ma1 = ls.maskA1, ma2 = ls.maskA2, ma3 = ls.maskA3;

    // Pump lowers non-kick lanes by up to 85 percent just after a kick, easing off as pumpEnv
    // decays.
    const bool usePump = !isKickLane (v.lane) && pumpKnob > 0.0f && pumpEnv > 0.0f;
    float pe = pumpEnv;
    const float pumpDepth = 0.85f * pumpKnob;

    const float* srcL = v.src[0];
    const float* srcR = v.src[1];
    const int srcLength = v.srcLength;
    const int startSample = v.startSample;
    const bool reverse = v.reverse;
    const double rate = v.rate;
    const float amp = v.amp;
    // A zero chokeScale is harmless because it is used only while chokeRemain is above zero.
    const float chokeScale = v.chokeTotal > 0 ? 1.0f / (float) v.chokeTotal : 0.0f;

    // The per-sample loop, compiled for each combination of the optional stages, with every filter
    // state held in locals.
    auto loop = [&] (auto maskOn, auto dullOn, auto filterOn, auto driveOn)
    {
        // Each flag arrives as std::true_type or std::false_type, so skipped stages are removed at
        // compile time.
        constexpr bool kMask = decltype (maskOn)::value;
        constexpr bool kDull = decltype (dullOn)::value;
        constexpr bool kFilter = decltype (filterOn)::value;
        constexpr bool kDrive = decltype (driveOn)::value;

        // Local copies: the output pointers could alias anything reached by reference, which would
        // keep every constant in memory.
        const double lm1 = Lm1, len = L, fi = fadeIn, invFi = invFadeIn, fo = fadeOut, invFo = invFadeOut;
        const double step = rate;
        const float a = amp, cs = chokeScale;
        const bool rev = reverse, pumpOn = usePump, echoOn = useEcho, hp = highPass;
        const float pd = pumpDepth, pdec = pumpDecay, ddec = duckDecay, dsm = duckSmooth, dg = duckGain;
        const float mw = maskWeight, k1 = ma1, k2 = ma2, k3 = ma3, dl = dull, dcoef = dc, ech = echo;
        const float fa1 = fc.a1, fa2 = fc.a2, fa3 = fc.a3, fk = fc.k, dpre = drivePre, dpost = drivePost;
        const float* const sl = srcL;
        const float* const sr = srcR;
        const int slen = srcLength, s0 = startSample;
        float pump = pe, duckEnv = env;

        double position = v.position;
        int choke = v.chokeRemain;
        float duck = v.duck;
        float m1L = v.maskS1[0], m1R = v.maskS1[1], m2L = v.maskS2[0], m2R = v.maskS2[1];
        float f1L = v.filterS1[0], f1R = v.filterS1[1], f2L = v.filterS2[0], f2R = v.filterS2[1];
        float dL = v.dullState[0], dR = v.dullState[1];
        bool alive = true;

        for (int i = 0; i < n; ++i)
        {
            // A voice ends once its read position reaches the last sample of its length.
            if (position >= lm1)
            {
                alive = false;
                break;
            }
            // Reverse playback reads the same span from its end back toward startSample.
            const double rp = rev ? lm1 - position : position;
            const int ip = (int) rp;
            const int idx = s0 + ip;
            if (idx < 0 || idx >= slen)
            {
                alive = false;
                break;
            }
            // Linear interpolation; at the buffer's last sample it reuses that sample.
            const int next = idx + 1 < slen ? idx + 1 : idx;
            const float fr = (float) (rp - ip);
            float xl = sl[idx] + fr * (sl[next] - sl[idx]);
            float xr = sr[idx] + fr * (sr[next] - sr[idx]);

            // The fade-in and fade-out envelopes multiply, so a very short hit gets both at once.
            double gd = 1.0;
            if (position < fi)
                gd = position * invFi;
            const double remaining = len - position;
            if (remaining < fo)
                gd *= remaining * invFo;
            float gain = (float) gd * a;

            bool ends = false;
            // The choke ramp runs linearly from chokeTotal down; the voice ends right after the
            // sample where it reaches zero.
            if (choke > 0)
            {
                gain *= (float) choke * cs;
                ends = --choke == 0;
            }

            if (pumpOn)
            {
                gain *= 1.0f - pd * pump;
                pump *= pdec;
            }

            // The duck follows the lane envelope through a one-pole smoother, then lowers the gain
            // and carves the masking band out of the signal.
            if constexpr (kMask)
            {
                duckEnv *= ddec;
                duck += (duckEnv - duck) * dsm;
                gain *= 1.0f - dg * duck;
                const float w = mw * duck;
                float lp;
                xl -= w * svfTick (xl, m1L, m2L, k1, k2, k3, lp);
                xr -= w * svfTick (xr, m1R, m2R, k1, k2, k3, lp);
            }

            // Dull crossfades toward a one-pole low-passed copy of the signal; at dull 1 only the
            // low-passed copy remains.
            if constexpr (kDull)
            {
                dL += (xl - dL) * dcoef;
                dR += (xr - dR) * dcoef;
                xl += dl * (dL - xl);
                xr += dl * (dR - xr);
            }

            if constexpr (kFilter)
            {
                float lpL, lpR;
                const float bpL = svfTick (xl, f1L, f2L, fa1, fa2, fa3, lpL);
                const float bpR = svfTick (xr, f1R, f2R, fa1, fa2, fa3, lpR);
                if (hp)
                {
                    // High-pass is taken as input minus damped band-pass minus low-pass.
                    xl = xl - fk * bpL - lpL;
                    xr = xr - fk * bpR - lpR;
                }
                else
                {
                    xl = lpL;
                    xr = lpR;
                }
            }

            if constexpr (kDrive)
            {
                xl = std::tanh (xl * dpre) * dpost;
                xr = std::tanh (xr * dpre) * dpost;
            }

            // The echo send taps the signal after gain, so fades, chokes, ducks and pump carry
            // into the echo.
            const float yl = xl * gain;
            const float yr = xr * gain;
            outL[i] += yl;
            outR[i] += yr;
            if (echoOn)
            {
                sL[i] += yl * ech;
                sR[i] += yr * ech;
            }

            position += step;
            if (ends)
            {
                alive = false;
                break;
            }
        }

        // Writes back all state the loop held in locals; a voice marked inactive here is free for
        // the next trigger.
        v.active = alive;
        v.position = position;
        v.chokeRemain = choke;
        v.duck = kMask ? duck : 0.0f;
        v.maskS1[0] = flushTiny (m1L);
        v.maskS1[1] = flushTiny (m1R);
        v.maskS2[0] = flushTiny (m2L);
        v.maskS2[1] = flushTiny (m2R);
        v.filterS1[0] = flushTiny (f1L);
        v.filterS1[1] = flushTiny (f1R);
        v.filterS2[0] = flushTiny (f2L);
        v.filterS2[1] = flushTiny (f2R);
        v.dullState[0] = flushTiny (dL);
        v.dullState[1] = flushTiny (dR);
    };

    // Turns one runtime flag into a compile-time type; nesting four of them picks one of 16
    // instantiations of loop.
    auto withFlag = [] (bool on, auto&& next)
    {
        if (on)
            next (std::true_type{});
        else
            next (std::false_type{});
    };
    withFlag (useMask,
              [&] (auto m)
              {
                  withFlag (useDull,
                            [&] (auto d) {
                                withFlag (useFilter,
                                          [&] (auto f) { withFlag (useDrive, [&] (auto dr) { loop (m, d, f, dr); }); });
                            });
              });

    // Tells runEcho that the sends carry signal this block.
    if (useEcho)
        sendUsed = true;
}

// Runs a stereo ping-pong echo fed from the voice sends, adding only the delayed taps to the
// outputs; it sleeps while the sends are idle and the lines have gone silent.
void Player::runEcho (float* left, float* right, int n, double pps) noexcept
{
    const int lineLength = (int) echoLineL.size();
    if (lineLength < 16)
        return;

    // The delay is 0.75 quarter notes in samples; at 120 bpm and 48 kHz ppqPerSample is 2 / 48000,
    // giving 18000 samples, 375 ms.
    double target = echoDelay > 0.0 ? echoDelay : 16.0;
    if (pps > 0.0)
        target = std::clamp (0.75 / pps, 16.0, (double) (lineLength - 4));

    // Asleep with no input, the delay jumps to its target so a later wake starts with the right
    // time instead of a glide.
    if (!sendUsed && !echoAwake)
    {
        // Silent lines: nothing to read, and the glide has nothing audible to move.
        echoDelay = target;
        return;
    }
    if (!echoAwake)
    {
        echoAwake = true;
        echoQuiet = 0;
    }
    if (echoDelay < 0.0)
        echoDelay = target;

    float* lineL = echoLineL.data();
    float* lineR = echoLineR.data();
    const float c = echoLpCoeff;
    int w = echoWrite;
    double delay = echoDelay;
    float lpL = echoLpL, lpR = echoLpR;
    int quiet = echoQuiet;

    for (int i = 0; i < n; ++i)
    {
        // The delay glides toward its target by 0.05 percent per sample, so tempo changes bend the
        // echo rather than click.
        delay += (target - delay) * 0.0005;
        // The read point is delay samples behind the write point, wrapped into the line.
        double rp = (double) w - delay;
        if (rp < 0.0)
            rp += lineLength;
        int i0 = (int) rp;
        if (i0 >= lineLength)
            i0 -= lineLength;
        const int i1 = i0 + 1 < lineLength ? i0 + 1 : 0;
        const float fr = (float) (rp - (double) (int) rp);
        const float tapL = lineL[i0] + fr * (lineL[i1] - lineL[i0]);
        const float tapR = lineR[i0] + fr * (lineR[i1] - lineR[i0]);
        lpL += (tapL - lpL) * c;
        lpR += (tapR - lpR) * c;
        // The left line takes the mono sum of the sends plus 55 percent of the low-passed right
        // tap, and the right line only the low-passed left tap, so each repeat crosses sides and
        // grows darker and quieter.
        float wl = (sendL[(size_t) i] + sendR[(size_t) i]) * 0.5f + lpR * 0.55f;
        float wr = lpL * 0.55f;
        // A non-finite value would stay in the lines forever; it is replaced by silence and the
        // low-pass states are reset.
        if (!std::isfinite (wl) || !std::isfinite (wr))
        {
            wl = wr = 0.0f;
            lpL = lpR = 0.0f;
        }
        lineL[w] = wl;
        lineR[w] = wr;
        if (++w >= lineLength)
            w = 0;
        left[i] += tapL;
        right[i] += tapR;

        // Counts consecutive near-silent writes; once a full line length of them has passed, every
        // stored sample is below 1e-7.
        if (std::abs (wl) < 1.0e-7f && std::abs (wr) < 1.0e-7f)
            ++quiet;
        else
            quiet = 0;
    }

    echoWrite = w;
    echoDelay = delay;
    echoLpL = flushTiny (lpL);
    echoLpR = flushTiny (lpR);
    echoQuiet = quiet;

    // The lines are zeroed so a later wake starts clean.
    if (quiet >= lineLength)
    {
        // Everything in the lines is below -140 dB: clear them and stop running the echo.
        std::memset (lineL, 0, sizeof (float) * (size_t) lineLength);
        std::memset (lineR, 0, sizeof (float) * (size_t) lineLength);
        echoLpL = echoLpR = 0.0f;
        echoQuiet = 0;
        echoAwake = false;
    }
}
} // namespace gk
