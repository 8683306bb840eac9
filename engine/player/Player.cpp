/*
 * Turns a step pattern into scheduled slice hits for each audio block and renders them. process
 * clamps the friction knobs and cuts the host block into pieces of at most maxBlock samples. For
 * each piece, processPiece either stops scheduling or builds a StepContext; scheduleLane then
 * walks each lane's grid steps, and scheduleStep decides whether and how each step plays and
 * queues Pending hits for render. Every random choice comes from GrooveHash, keyed by seed, lane,
 * salt and step index, so the same position always decides the same way. Steps decided ahead of
 * their block keep a snapshot of lane state, so they can be withdrawn after a jump, a stop or a
 * pattern change. prepare must run before process makes any sound.
 */
#include "engine/player/Player.h"

#include "engine/patterns/LaneTiming.h"
#include "engine/player/GrooveHash.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gk
{
namespace
{
    // Marks "nothing scheduled yet" in lastScheduled. No lane's step index reaches this value, and
    // it sits well clear of the type's minimum.
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 4;
    // lastHitTime before any hit: sampleCounter minus this always exceeds half a step, so the
    // first jump can always catch a step it has just passed.
    constexpr double kFarPast = -1.0e18;
    // Fills the interlock ring. Valid positions stay above -1e9 quarter notes, so this value never
    // matches a grid time within 1e-6.
    constexpr double kNoGridTime = -1.0e9;
    // A block never schedules more steps than this per lane (only reachable with absurd tempi).
    constexpr int kMaxStepsPerBlock = 4096;

    using namespace laneTiming;

    // Rounds a sample offset to the nearest whole sample, so 12.5 becomes 13. Zero, negative and
    // NaN values give 0, and the cap keeps the result inside int range.
    inline int toOffset (double samples) noexcept
    {
        if (!(samples > 0.0))
            return 0;
        return (int) std::min (std::floor (samples + 0.5), 1.0e9);
    }

    // Inertia: the further into a run of consecutive hits, the later each lands (ms).
    constexpr float kRunLag[4] = { 8.0f, 18.0f, 30.0f, 40.0f };
    // Velocity factors for repeats 0..3 of a dwell. A dwell has at most four repeats (2 + min(2,
    // ...)), so the index stays in range.
    constexpr float kDwellVelocity[4] = { 1.0f, 0.88f, 0.76f, 0.64f };

    // The break before the fill: lanes 1..5 fall silent for the second half of bar 6 of every
    // eight (bars and beats count from 0), from this many quarter notes into the bar.
    constexpr double kBreakFromQuarter = 2.0;
} // namespace

// Per-piece view shared by scheduleLane, scheduleStep and forcedSlice. The forced* arrays cache
// each lane's forced slice the first time a piece needs it.
struct Player::StepContext
{
    const std::array<const LoopData*, 4>* loops = nullptr;
    const Pattern* pattern = nullptr;
    double ppq = 0.0, endPpq = 0.0, pps = 1.0;
    bool jump = false;
    float swing = 0.0f;
    GrooveKnobs g{};
    float dejavu = 0.0f;
    // How far past the block end steps are decided. It is non-zero only when the DNA pulls some
    // step early.
    double lookahead = 0.0; // quarter notes
    bool forcedKnown[kNumLanes]{};
    int forcedLoop[kNumLanes]{};
    int forcedSliceIndex[kNumLanes]{};
};

Player::Player() = default;

// A rate that is not positive or not finite falls back to 48 kHz, and a block size of 0 falls back
// to 8192. Every buffer is (re)allocated here, so this belongs off the audio thread.
void Player::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 48000.0;
    maxBlock = maxBlockSize > 0 ? maxBlockSize : 8192;

    // Long enough for 0.75 quarter notes at 30 BPM.
    const int lineLength = std::max (16, (int) std::ceil (2.0 * sampleRate) + 8);
    echoLineL.assign ((size_t) lineLength, 0.0f);
    echoLineR.assign ((size_t) lineLength, 0.0f);
    // The send and scratch buffers hold maxBlock samples. That is why process never hands
    // processPiece more than maxBlock samples.
    sendL.assign ((size_t) maxBlock, 0.0f);
    sendR.assign ((size_t) maxBlock, 0.0f);
    scratchL.assign ((size_t) maxBlock, 0.0f);
    scratchR.assign ((size_t) maxBlock, 0.0f);
    echoWrite = 0;
    echoDelay = -1.0;
    echoLpL = echoLpR = 0.0f;
    echoQuiet = 0;
    echoAwake = false;

    for (auto& v : voices)
        v = Voice{};
    numPending = 0;

    for (int l = 0; l < kNumLanes; ++l)
    {
        auto& ls = lanes[(size_t) l];
        ls = LaneState{};
        // kNever keeps the lane's first step from being skipped as already scheduled. kNoGridTime
        // keeps interlock from finding false collisions.
        ls.lastScheduled = kNever;
        ls.lastHitTime = kFarPast;
        std::fill (std::begin (ls.ring), std::end (ls.ring), kNoGridTime);
        ls.noteOffAt = -1;
        ls.duckFreq = maskFreq[kGroupKick];
    }
    laneMeters = LaneMeters{};
    laneMeters.step.fill (-1);
    ahead.fill (AheadDecision{});
    decidingAhead = false;

    // Far from any real position, so the first playing piece always counts as a jump.
    prevEnd = -1.0e9;
    sampleCounter = 0;
    pumpEnv = 0.0f;
    // One-pole decay with a 90 ms time constant: at 48 kHz, exp(-1/4320) ≈ 0.99977 per sample.
    pumpDecay = (float) std::exp (-1.0 / (0.09 * sampleRate));
    fxForce.fill (-1.0f);
    fxHold.fill (0);

    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    // One-pole low-pass coefficients from their corner frequencies. At 48 kHz, 2200 Hz gives about
    // 0.25, 2800 Hz about 0.31, and the 1 ms duck smoothing about 0.021.
    dullCoeff = (float) (1.0 - std::exp (-twoPi * 2200.0 / sampleRate));
    echoLpCoeff = (float) (1.0 - std::exp (-twoPi * 2800.0 / sampleRate));
    duckSmoothCoeff = (float) (1.0 - std::exp (-1.0 / (0.001 * sampleRate)));
}

// Null for an index outside the voice array or for a voice that is not active.
const LoopData* Player::voiceLoop (int voice) const noexcept
{
    if (voice < 0 || voice >= kVoices || !voices[(size_t) voice].active)
        return nullptr;
    return voices[(size_t) voice].loop;
}

int Player::activeVoices() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.active ? 1 : 0;
    return n;
}

bool Player::kickOnAt (const Pattern& pattern, double ppq, bool exact) noexcept
{
    return laneTiming::kickOnAt (pattern, ppq, exact);
}

// Knobs are clamped once per host block, and the MIDI budget is shared by all of its pieces. Each
// piece gets its own start position (ppq + done * ppqPerSample) and output and force pointers
// moved on by done.
void Player::process (float* left, float* right, int numSamples, const std::array<const LoopData*, 4>& loops,
                      const Pattern& pat, double ppq, double ppqPerSample, bool playing, float swing,
                      const GrooveKnobs& groove, juce::MidiBuffer* midiOut, bool fill, float* const* fxForces,
                      const FriktionKnobs& knobs) noexcept
{
    if (numSamples <= 0)
        return;

    if (sampleRate <= 0.0)
    {
        // Not prepared: silence, no forces, nothing scheduled.
        for (int i = 0; i < numSamples; ++i)
        {
            if (left != nullptr)
                left[i] = 0.0f;
            if (right != nullptr)
                right[i] = 0.0f;
        }
        if (fxForces != nullptr)
            for (int e = 0; e < kNumFx; ++e)
                if (fxForces[e] != nullptr)
                    std::fill (fxForces[e], fxForces[e] + numSamples, -1.0f);
        return;
    }

    friktion = knobs;
    for (int l = 0; l < kNumLanes; ++l)
        friktion.drag[l] = isKickLane (l) ? 0.0f : clampf (knobs.drag[l], 0.0f, 80.0f);
    friktion.troghet = clampf (knobs.troghet, 0.0f, 1.0f);
    friktion.jitter = clampf (knobs.jitter, 0.0f, 80.0f);
    friktion.interlock = clampf (knobs.interlock, 0.0f, 1.0f);
    friktion.dwell = clampf (knobs.dwell, 0.0f, 1.0f);
    friktion.turing = clampf (knobs.turing, 0.0f, 1.0f);
    friktion.svans = clampf (knobs.svans, 0.0f, 1.0f);
    // Read by the fill and notFill step conditions.
    fillFlag = fill;
    pattern = &pat;
    midi = midiOut;
    midiBudget = kMaxMidiEventsPerBlock;

    float* forcePtrs[kNumFx]{};
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (maxBlock, numSamples - done);
        if (fxForces != nullptr)
            for (int e = 0; e < kNumFx; ++e)
                forcePtrs[e] = fxForces[e] != nullptr ? fxForces[e] + done : nullptr;
        // done becomes midiBase, so MIDI events from later pieces land at their true position
        // inside the host block.
        processPiece (left != nullptr ? left + done : nullptr, right != nullptr ? right + done : nullptr, n, loops, pat,
                      ppq + done * ppqPerSample, ppqPerSample, playing, swing, groove, fill,
                      fxForces != nullptr ? forcePtrs : nullptr, done);
        done += n;
    }

    // These pointers are valid only during this call.
    pattern = nullptr;
    midi = nullptr;
}

void Player::processPiece (float* left, float* right, int numSamples, const std::array<const LoopData*, 4>& loops,
                           const Pattern& pat, double ppq, double pps, bool playing, float swing,
                           const GrooveKnobs& groove, bool fill, float* const* fxForces, int pieceOffset) noexcept
{
    midiBase = pieceOffset;
    pumpKnob = clampf (groove.pump, 0.0f, 1.0f);

    // A position beyond a billion quarter notes (years of music) is treated as no position at all.
    const bool transportValid =
        std::isfinite (ppq) && std::abs (ppq) < 1.0e9 && std::isfinite (pps) && pps > 0.0 && pps < 1.0;
    // Stopped or no usable position: every ahead decision is withdrawn, and each held MIDI note
    // ends at the start of the piece. render and runEcho below are still called.
    if (!playing || !transportValid)
    {
        prevEnd = -1.0e9; // the next start counts as a jump
        settleAhead (pat, 0.0, true);
        for (int l = 0; l < kNumLanes; ++l)
        {
            auto& ls = lanes[(size_t) l];
            if (ls.noteOffAt >= 0)
            {
                midiNote (0x80, kMidiNoteBase + l, 0, 0);
                ls.noteOffAt = -1;
            }
        }
    }
    else
    {
        StepContext ctx;
        ctx.loops = &loops;
        ctx.pattern = &pat;
        ctx.ppq = ppq;
        ctx.pps = pps;
        ctx.endPpq = ppq + numSamples * pps;
        // A gap of more than 0.01 quarter note from the previous piece's end (a loop wrap or a
        // relocate) is a jump. settleAhead must run before resetForJump: a withdrawal restores
        // lane state from its snapshot, and that would undo the reset.
        ctx.jump = std::abs (ppq - prevEnd) > 0.01;
        prevEnd = ctx.endPpq;
        settleAhead (pat, ctx.endPpq, ctx.jump);
        if (ctx.jump)
            resetForJump();

        ctx.swing = clampf (swing, 0.0f, 1.0f);
        ctx.g = groove;
        ctx.g.drift = clampi (groove.drift, 0, kNumDrift - 1);
        ctx.g.ratchet = clampf (groove.ratchet, 0.0f, 1.0f);
        ctx.g.fyll = clampf (groove.fyll, 0.0f, 1.0f);
        ctx.g.mutera = clampf (groove.mutera, 0.0f, 1.0f);
        ctx.g.accent = clampf (groove.accent, 0.0f, 1.0f);
        ctx.g.pump = pumpKnob;
        ctx.g.ettanBars = clampi (groove.ettanBars, 0, 64);
        ctx.g.dejavu = clampf (groove.dejavu, 0.0f, 1.0f);
        ctx.g.seed = std::max (1, groove.seed);
        ctx.g.dnamangd = clampf (groove.dnamangd, 0.0f, 1.0f);
        // With lasgroove, dejavu is 1. u is always below 1, so every step borrows the decisions of
        // its place in the cycle, and each cycle repeats exactly.
        ctx.dejavu = friktion.lasgroove ? 1.0f : ctx.g.dejavu;
        if (ctx.g.dna != nullptr && ctx.g.dnamangd > 0.0f)
        {
            // The earliest DNA timing (fractions of a sixteenth, only negatives count) times the
            // amount times 0.25 quarter notes. For example, -0.2 at amount 0.5 gives 0.025 quarter
            // notes, capped at 0.1.
            float earliest = 0.0f;
            for (int i = 0; i < 16; ++i)
                earliest = std::min (earliest, ctx.g.dna[i]);
            ctx.lookahead = std::min (0.1, -(double) earliest * ctx.g.dnamangd * 0.25);
        }

        for (int l = 0; l < kNumLanes; ++l)
            scheduleLane (l, ctx);
    }

    // Null outputs render into scratch, so forces, echo and meters still run.
    render (left != nullptr ? left : scratchL.data(), right != nullptr ? right : scratchR.data(), numSamples, fxForces);
    runEcho (left != nullptr ? left : scratchL.data(), right != nullptr ? right : scratchR.data(), numSamples,
             transportValid ? pps : -1.0);

    // noteOffAt counts samples from the start of the current piece. A note-off due inside this
    // piece is sent at that sample; otherwise the count moves on by the piece length.
    for (int l = 0; l < kNumLanes; ++l)
    {
        auto& ls = lanes[(size_t) l];
        if (ls.noteOffAt >= 0)
        {
            if (ls.noteOffAt < numSamples)
            {
                midiNote (0x80, kMidiNoteBase + l, 0, ls.noteOffAt);
                ls.noteOffAt = -1;
            }
            else
            {
                ls.noteOffAt -= numSamples;
            }
        }
        // Duck level as permille, for example 0.42 becomes 420.
        laneMeters.duckPermille[(size_t) l] = (int) std::lround (clampf (ls.duckEnv, 0.0f, 1.0f) * 1000.0f);
    }

    // Absolute sample clock since prepare, used for lastHitTime.
    sampleCounter += numSamples;
    juce::ignoreUnused (fill);
}

// Clears only the memory that links consecutive steps. lastScheduled and lastHitTime survive, so
// scheduleLane's landing check can still see a hit that has just sounded.
void Player::resetForJump() noexcept
{
    for (auto& ls : lanes)
    {
        ls.pickPointer = 0;
        ls.lastLoop = nullptr;
        ls.lastSlice = -1;
        ls.run = 0;
        ls.postBurst = false;
        ls.lastHitStep = 0; // so a first hit on step 1 counts step 0 as reached (inertia)
        std::fill (std::begin (ls.ring), std::end (ls.ring), kNoGridTime);
        ls.ringWrite = 0;
    }
    pumpEnv = 0.0f;
}

bool Player::anyAhead() const noexcept
{
    return std::any_of (ahead.begin(), ahead.end(), [] (const AheadDecision& a) { return a.open; });
}

void Player::settleAhead (const Pattern& pat, double endPpq, bool withdrawAll) noexcept
{
    if (!anyAhead())
        return;
    // A jump, a stop or another pattern: what was decided ahead no longer holds. Otherwise a step
    // whose grid time this block reaches was decided with the pattern in force there, and stands.
    const bool withdraw = withdrawAll || pat != aheadPattern;
    for (int l = 0; l < kNumLanes; ++l)
        if (ahead[(size_t) l].open)
        {
            if (withdraw)
                withdrawAhead (l);
            else if (ahead[(size_t) l].gridPpq < endPpq - 1e-9)
                keepAhead (l);
        }
}

// Restores the LaneSchedule part of the lane and its meters from the snapshot. It then drops that
// lane's ahead-decided pending hits, compacting the queue in order.
void Player::withdrawAhead (int l) noexcept
{
    auto& a = ahead[(size_t) l];
    if (!a.open)
        return;
    a.open = false;
    static_cast<LaneSchedule&> (lanes[(size_t) l]) = a.before;
    laneMeters.step[(size_t) l] = a.metersBefore.step;
    laneMeters.dragMicros[(size_t) l] = a.metersBefore.dragMicros;
    laneMeters.dwells[(size_t) l] = a.metersBefore.dwells;
    laneMeters.postBursts[(size_t) l] = a.metersBefore.postBursts;
    laneMeters.moves[(size_t) l] = a.metersBefore.moves;

    int kept = 0;
    for (int q = 0; q < numPending; ++q)
    {
        const auto& p = pending[(size_t) q];
        if (!(p.decidedAhead && p.lane == l))
            pending[(size_t) kept++] = p;
    }
    numPending = kept;
}

// Clears decidedAhead on every pending hit of the lane, so a later withdrawal can no longer remove
// them.
void Player::keepAhead (int l) noexcept
{
    ahead[(size_t) l].open = false;
    for (int q = 0; q < numPending; ++q)
        if (pending[(size_t) q].lane == l)
            pending[(size_t) q].decidedAhead = false;
}

// k is the first step at or after the piece start. The 1e-7 tolerance keeps a step that lies
// exactly on the start from being lost to rounding. For example, s = 4 at ppq 1.0 gives x0 = 4 and
// k = 4.
void Player::scheduleLane (int l, StepContext& ctx) noexcept
{
    const auto& lane = ctx.pattern->lanes[l];
    auto& ls = lanes[(size_t) l];
    const double s = lanePerBeat (lane);
    const double d = 1.0 / s;
    const double x0 = ctx.ppq * s;
    auto k = (std::int64_t) std::ceil (x0 - 1e-7);

    // For example, s = 4 at ppq 1.05 gives x0 = 4.2 and frac = 0.2, so step 4 is played at offset
    // 0. That happens only if the lane has not sounded within half a step of samples.
    if (ctx.jump)
    {
        // Landing just after a step still plays it, unless the lane has only just sounded.
        const double fl = std::floor (x0 + 1e-7);
        const double frac = x0 - fl;
        const double halfStep = 0.5 * d / ctx.pps;
        if (frac < 0.25 && (double) sampleCounter - ls.lastHitTime >= halfStep)
        {
            k = (std::int64_t) fl;
            if (ls.lastScheduled == k)
                ls.lastScheduled = kNever;
        }
    }

    // Steps that groove DNA pulls early are decided one lookahead ahead, so they can land before
    // their grid time whatever the block size. The lookahead is shorter than any step. A step decided
    // ahead stays open to withdrawal until the block of its grid time (settleAhead).
    const double blockEnd = ctx.endPpq - 1e-9;
    const double until = blockEnd + ctx.lookahead;
    // lastScheduled holds only the latest step. It stops a step already decided in the previous
    // piece (at the boundary or by lookahead) from being scheduled twice.
    for (int count = 0; (double) k * d < until && count < kMaxStepsPerBlock; ++k, ++count)
    {
        if (k == ls.lastScheduled)
            continue;
        // Only the first ahead step of a lane takes a snapshot. The pattern is copied only when no
        // lane has an open decision, so all open decisions share one pattern.
        decidingAhead = (double) k * d >= blockEnd;
        if (decidingAhead && !ahead[(size_t) l].open)
        {
            auto& a = ahead[(size_t) l];
            if (!anyAhead())
                aheadPattern = *ctx.pattern;
            a.open = true;
            a.gridPpq = (double) k * d;
            a.before = ls;
            a.metersBefore = { laneMeters.step[(size_t) l], laneMeters.dragMicros[(size_t) l],
                               laneMeters.dwells[(size_t) l], laneMeters.postBursts[(size_t) l],
                               laneMeters.moves[(size_t) l] };
        }
        ls.lastScheduled = k;
        scheduleStep (l, k, ctx);
        decidingAhead = false;
    }
}

// Cached once per piece. Counting every pair of steps finds the most used (loop, slice) among
// playable steps, and the strict > lets the earliest win a tie. With none, it falls back to the
// first loaded loop that has slices in this lane's group. Returns false if there is still nothing.
bool Player::forcedSlice (int l, StepContext& ctx, int& loopIndex, int& slice) noexcept
{
    if (!ctx.forcedKnown[l])
    {
        ctx.forcedKnown[l] = true;
        ctx.forcedLoop[l] = -1;
        ctx.forcedSliceIndex[l] = -1;

        // The lane's most used slice among its playing steps; the earliest wins a tie.
        const auto& lane = ctx.pattern->lanes[l];
        const int n = laneLength (lane);
        int bestCount = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto& a = lane.steps[i];
            if (!playable (a))
                continue;
            const int la = clampi (a.ref.loop, 0, 3);
            int count = 0;
            for (int j = 0; j < n; ++j)
            {
                const auto& b = lane.steps[j];
                if (playable (b) && clampi (b.ref.loop, 0, 3) == la && b.ref.slice == a.ref.slice)
                    ++count;
            }
            if (count > bestCount)
            {
                bestCount = count;
                ctx.forcedLoop[l] = la;
                ctx.forcedSliceIndex[l] = a.ref.slice;
            }
        }

        if (bestCount == 0)
        {
            for (int j = 0; j < 4; ++j)
            {
                const auto* loop = (*ctx.loops)[(size_t) j];
                if (loop != nullptr && !loop->byGroup[(size_t) l].empty())
                {
                    ctx.forcedLoop[l] = j;
                    ctx.forcedSliceIndex[l] = loop->byGroup[(size_t) l].front();
                    break;
                }
            }
        }
    }

    loopIndex = ctx.forcedLoop[l];
    slice = ctx.forcedSliceIndex[l];
    return loopIndex >= 0;
}

// When the queue is full the hit is dropped. The decidingAhead tag is what withdrawAhead later
// looks for.
void Player::queue (const Pending& p) noexcept
{
    if (numPending < kMaxPending)
    {
        pending[(size_t) numPending] = p;
        pending[(size_t) numPending++].decidedAhead = decidingAhead;
    }
}

void Player::scheduleStep (int l, std::int64_t k, StepContext& ctx) noexcept
{
    const auto& lane = ctx.pattern->lanes[l];
    auto& ls = lanes[(size_t) l];
    const auto& g = ctx.g;
    const auto& loops = *ctx.loops;
    const GrooveHash rnd (g.seed, l);

    const int n = laneLength (lane);
    const Rate rate = clamped (lane.rate);
    const double s = lanePerBeat (lane);
    const double d = 1.0 / s;
    const double pps = ctx.pps;
    const double stepSamples = d / pps;
    const double gridPpq = (double) k * d;

    // Base offset, swing and DNA timing.
    double offset = std::max (0.0, (gridPpq - ctx.ppq) / pps);
    // Odd steps at sixteenth or eighth rate move later by up to a third of a step. For example,
    // swing 0.5 with 6000-sample steps gives 990 samples.
    if ((rate == Rate::sixteenth || rate == Rate::eighth) && (k & 1) != 0)
        offset += ctx.swing * 0.33 * stepSamples;
    // A negative DNA timing pulls the step early but never before the piece start. That is why
    // early steps are decided ahead by the lookahead.
    const bool dnaOn = g.dna != nullptr && g.dnamangd > 0.0f && !isKickLane (l) && rate == Rate::sixteenth;
    const int dnaIndex = (int) modPos (k, 16);
    if (dnaOn)
        offset = std::max (0.0, offset + g.dnamangd * g.dna[dnaIndex] * stepSamples);

    // Where the step lies: bar, ettan cycle, drift, lane position and pass count.
    const auto bar = (std::int64_t) std::floor (gridPpq / 4.0 + 1e-9);
    const int e = g.ettanBars;
    std::int64_t barInCycle, stepsSince, stepsPerCycle;
    // The ettan restart counts steps from the cycle's first bar, so the lane position starts again
    // at 0. For example, e = 2, s = 4, bar 5: cycleStart 4, barInCycle 1, stepsSince k - 64,
    // stepsPerCycle 32.
    if (e > 0)
    {
        const auto cycleStart = e * floorDiv (bar, e);
        barInCycle = bar - cycleStart;
        stepsSince = k - (std::int64_t) std::llround ((double) cycleStart * 4.0 * s);
        stepsPerCycle = (std::int64_t) std::llround (e * 4.0 * s);
    }
    else
    {
        barInCycle = bar;
        stepsSince = k;
        // Without a restart, a cycle is four bars (16 quarter notes) for déjà vu.
        stepsPerCycle = (std::int64_t) std::llround (16.0 * s);
    }
    stepsPerCycle = std::max<std::int64_t> (1, stepsPerCycle);

    // Non-kick lanes rotate one position every driftBars[drift] bars of the cycle, wrapping at the
    // lane length.
    std::int64_t shift = 0;
    if (!isKickLane (l) && g.drift > 0)
        shift = modPos (floorDiv (barInCycle, driftBars[g.drift]), n);
    const int p = (int) modPos (stepsSince + shift, n);
    // Number of passes through the lane, used by the conditions and by the start sweep.
    const auto cycle = floorDiv (stepsSince, n);
    // Updated before the mute check, so a muted lane still shows its position.
    laneMeters.step[(size_t) l] = p;

    if (lane.mute)
        return;

    const auto& step = lane.steps[p];
    bool own = playable (step);
    bool mutationForced = false;
    bool mutationHit = false; // a mutated kick step playing its own slice skips the condition

    // Déjà vu: the step borrows the random decisions of the same place in an earlier cycle.
    std::int64_t i = k;
    // i keys every later random draw. Set to the cycle position, it repeats the draws of the same
    // place in earlier cycles, while k still keys this coin itself.
    if (ctx.dejavu > 0.0f && rnd.u (salt::dejavu, k) < ctx.dejavu)
        i = modPos (stepsSince, stepsPerCycle);

    // Keyed by two-bar block and position, so a mutation holds for two bars. Déjà vu folds the
    // block index into h blocks (2 without ettan, otherwise e/2) so mutations come back. A
    // non-kick step toggles. A kick only gains hits: half the time, with its own slice if the step
    // has one.
    if (g.mutera > 0.0f)
    {
        const auto half = floorDiv (bar, 2);
        auto key = half * 64 + p;
        if (ctx.dejavu > 0.0f && rnd.u (salt::mutationDejavu, key) < ctx.dejavu)
        {
            const int h = e == 0 ? 2 : std::max (1, e / 2);
            key = modPos (half, h) * 64 + p;
        }
        if (rnd.u (salt::mutation, key) < g.mutera * 0.3f)
        {
            if (!isKickLane (l))
            {
                if (own)
                    own = false;
                else
                    mutationForced = true;
            }
            else if (!own && rnd.u (salt::kickMutation, i) <= 0.5f)
            {
                if (step.ref.slice >= 0)
                    own = mutationHit = true;
                else
                    mutationForced = true;
            }
        }
    }

    // Lane logic against the kick.
    bool plays = own || mutationForced;
    if (!isKickLane (l))
    {
        const bool want = plays;
        switch (clamped (lane.logic))
        {
        case Logic::andKick:
            plays = want && kickOnAt (*ctx.pattern, gridPpq, true);
            break;
        case Logic::orKick:
            plays = want || kickOnAt (*ctx.pattern, gridPpq, true);
            break;
        case Logic::xorKick:
            plays = want != kickOnAt (*ctx.pattern, gridPpq, true);
            break;
        case Logic::notKick:
            plays = want && !kickOnAt (*ctx.pattern, gridPpq, false);
            break;
        case Logic::echoOfKick:
            plays = kickOnAt (*ctx.pattern, gridPpq - d, true);
            break;
        case Logic::own:
            break;
        }
    }
    // A hit without an own step uses the forced slice at velocity 0.6, with no pitch or reverse.
    bool forced = plays && !own;

    // Call and answer over four bars.
    const auto barOfFour = modPos (bar, 4);
    const Call call = clamped (lane.call);
    if ((call == Call::question && barOfFour > 1) || (call == Call::answer && barOfFour < 2))
        return;

    // Fill bar, and the break before it.
    const auto barOfEight = modPos (bar, 8);
    const bool fillBar = g.fyll > 0.0f && barOfEight == 7;
    // Above fyll 0.6 the break applies to every lane but the kick.
    if (!isKickLane (l) && g.fyll > 0.6f && barOfEight == 6 && gridPpq - (double) bar * 4.0 >= kBreakFromQuarter - 1e-9)
        return;
    // In the fill bar, a silent non-kick step is forced on with chance fyll * 0.45.
    if (fillBar && !isKickLane (l) && !plays && rnd.u (salt::fill, i) < g.fyll * 0.45f)
        plays = forced = true;

    // Conditions judge only the lane's own steps. Forced hits and mutated kick hits skip them.
    if (plays && own && !forced && !mutationHit)
    {
        bool ok = true; // a value outside the table, from a damaged copy, plays as "alltid"
        switch (step.condition)
        {
        case Condition::always:
            break;
        case Condition::firstOfTwo:
            ok = modPos (cycle, 2) == 0;
            break;
        case Condition::secondOfTwo:
            ok = modPos (cycle, 2) == 1;
            break;
        case Condition::firstOfFour:
            ok = modPos (cycle, 4) == 0;
            break;
        case Condition::secondOfFour:
            ok = modPos (cycle, 4) == 1;
            break;
        case Condition::thirdOfFour:
            ok = modPos (cycle, 4) == 2;
            break;
        case Condition::fourthOfFour:
            ok = modPos (cycle, 4) == 3;
            break;
        case Condition::chance75:
            ok = rnd.u (salt::condition, i) < 0.75f;
            break;
        case Condition::chance50:
            ok = rnd.u (salt::condition, i) < 0.5f;
            break;
        case Condition::chance25:
            ok = rnd.u (salt::condition, i) < 0.25f;
            break;
        case Condition::fill:
            // True in bar 7 of eight when fyll is on, or whenever the fill flag is set.
            ok = fillBar || fillFlag;
            break;
        case Condition::notFill:
            ok = !(fillBar || fillFlag);
            break;
        // Only the first pass after position 0 or after an ettan restart.
        case Condition::firstPass:
            ok = cycle == 0;
            break;
        }
        plays = ok;
    }

    const float gain = clampf (lane.gain, 0.0f, 1.5f);

    if (!plays)
    {
        // Echo fill: a quiet ghost of the lane's last slice in the hole.
        if (lane.echoFill && ls.lastLoop != nullptr && rnd.u (salt::echoFill, i) < 0.5f)
        {
            bool present = false;
            for (const auto* lp : loops)
                present = present || lp == ls.lastLoop;
            if (present && ls.lastSlice >= 0 && ls.lastSlice < (int) ls.lastLoop->slices.size())
            {
                Pending ghost;
                ghost.offset = toOffset (offset);
                ghost.lane = l;
                ghost.loop = ls.lastLoop;
                ghost.slice = ls.lastSlice;
                ghost.amp = 0.3f * gain;
                ghost.lengthScale = 0.5f;
                ghost.sounding = false;
                queue (ghost);
            }
        }
        return;
    }

    // Slice choice.
    int loopIndex = 0, slice = -1;
    float velocity = 0.6f;
    int pitch = 0;
    bool reverse = false;
    if (!forced)
    {
        loopIndex = clampi (step.ref.loop, 0, 3);
        slice = step.ref.slice;
        velocity = step.velocity;
        pitch = step.pitch;
        reverse = step.reverse;
    }
    else if (!forcedSlice (l, ctx, loopIndex, slice))
    {
        return;
    }

    const LoopData* loop = loops[(size_t) loopIndex];
    if (loop == nullptr)
        return;
    const auto& groupList = loop->byGroup[(size_t) l];
    const int listSize = (int) groupList.size();
    if (listSize > 0)
    {
        // Pick modes replace the step's slice with an entry of the loop's group list. nextInGroup
        // walks it through pickPointer; randomInGroup takes a hashed index clamped to the last
        // entry.
        switch (clamped (lane.pick))
        {
        case Pick::nextInGroup:
            slice = groupList[(size_t) (ls.pickPointer++ % (std::uint32_t) listSize)];
            break;
        case Pick::randomInGroup:
            slice = groupList[(size_t) std::min ((int) (rnd.u (salt::pick, i) * (float) listSize), listSize - 1)];
            break;
        case Pick::stepSlice:
            break;
        }
    }
    // The slice must be valid in this loop.
    if (slice < 0 || slice >= (int) loop->slices.size())
        return;

    // A kick on the bar's first beat is spared turing, rolls and accent softening.
    const bool barStart = std::abs (gridPpq - (double) bar * 4.0) < 1e-6;
    const bool kickOnOne = isKickLane (l) && barStart;

    // Turing: the slice shuffler.
    double startJump = 0.0;
    // Chance is turing * 0.18 for the kick, turing * 0.6 otherwise. The kick always swaps; other
    // lanes draw a kind w. Below 0.62 the slice swaps with its neighbour in the group list; up to
    // 0.8 it reverses and jumps its start 0.25..0.75; up to 0.9 it only jumps; above that it moves
    // down 12 (70 %) or up 7. A slice absent from the list swaps from position 0.
    if (friktion.turing > 0.0f && !kickOnOne &&
        rnd.u (salt::turing, i) < friktion.turing * (isKickLane (l) ? 0.18f : 0.6f))
    {
        const float w = rnd.u (salt::turingKind, i);
        if (isKickLane (l) || w < 0.62f)
        {
            if (listSize >= 2)
            {
                int pos = 0;
                for (int j = 0; j < listSize; ++j)
                    if (groupList[(size_t) j] == slice)
                    {
                        pos = j;
                        break;
                    }
                pos = rnd.u (salt::turingSwap, i) < 0.5f ? (pos + listSize - 1) % listSize : (pos + 1) % listSize;
                const int swapped = groupList[(size_t) pos];
                if (swapped >= 0 && swapped < (int) loop->slices.size())
                    slice = swapped;
            }
        }
        else if (w < 0.8f)
        {
            reverse = !reverse;
            startJump = 0.25 + 0.5 * rnd.u (salt::turingStart, i);
        }
        else if (w < 0.9f)
        {
            startJump = 0.25 + 0.5 * rnd.u (salt::turingStart, i);
        }
        else
        {
            pitch += rnd.u (salt::turingPitch, i) < 0.7f ? -12 : 7;
        }
    }

    // The factor is 1 + amount * (0.5 * v - 0.45). For example, at amount 1, v = 1 gives 1.05 and
    // v = 0 gives 0.55.
    if (dnaOn)
        velocity *= 1.0f + std::min (g.dnamangd, 1.0f) * (0.5f * g.dna[16 + dnaIndex] - 0.45f);

    // Accent positions: a Euclidean spread of (3n + 4) / 8 positions from step 0.
    float lengthScale = 1.0f;
    // For n = 16: 6 accents, at positions 0, 3, 6, 8, 11 and 14. Off-accent hits are softened by
    // up to 60 %, shortened by up to 75 %, and flipped when reverseOffAccent is set.
    const int accents = std::max (1, (3 * n + 4) / 8);
    if ((p * accents) % n < accents)
    {
        pitch += lane.accentPitch;
    }
    else
    {
        if (g.accent > 0.0f && !kickOnOne)
        {
            velocity *= 1.0f - 0.6f * g.accent;
            lengthScale = 1.0f - 0.75f * g.accent;
        }
        if (lane.reverseOffAccent)
            reverse = !reverse;
    }

    // Rolls.
    int m = 1;
    // The chance is ratchet / 2, plus fyll / 2 in the fill bar, and gives 2..4 hits. An own step's
    // ratchet (1..4) acts as a floor.
    const float rollChance = g.ratchet * 0.5f + (fillBar ? g.fyll * 0.5f : 0.0f);
    if (!kickOnOne && rollChance > 0.0f && rnd.u (salt::roll, i) < rollChance)
        m = 2 + std::min (2, (int) (3.0f * rnd.u (salt::rollCount, i)));
    if (!forced)
        m = std::max (m, clampi (step.ratchet, 1, 4));

    // Start point, moved on by SVEP on every pass through the lane.
    double x = (forced ? 0.0 : (double) clampf (step.offset, 0.0f, 0.9f)) +
               (double) cycle * clampf (lane.sweep, 0.0f, 1.0f) * 0.125 + startJump;
    double start = std::isfinite (x) ? std::min (0.9, x - std::floor (x)) : 0.0;

    // Friction.
    const bool postBurst = ls.postBurst;
    // The step after a dwell becomes a burst: 5 hits when a step lasts over 60 ms, otherwise 3.
    // This replaces any roll count.
    if (postBurst)
    {
        ls.postBurst = false;
        m = stepSamples / sampleRate * 1000.0 > 60.0 ? 5 : 3;
        ++laneMeters.postBursts[(size_t) l];
    }

    float delayMs = 0.0f;
    // run counts consecutive played steps, up to 3, indexing kRunLag. Inertia applies when the
    // next position plays or the previous step was reached. Jitter adds ±jitter ms. A burst keeps
    // 40 % of the delay, and the total is held to 0..80 ms.
    if (!isKickLane (l))
    {
        delayMs = friktion.drag[l];
        const bool previousReached = ls.lastHitStep == k - 1;
        const int run = previousReached ? std::min (ls.run + 1, 3) : 0;
        ls.run = run;
        ls.lastHitStep = k;
        if (friktion.troghet > 0.0f && (playable (lane.steps[(p + 1) % n]) || previousReached))
            delayMs += friktion.troghet * kRunLag[run];
        delayMs += (2.0f * rnd.u (salt::jitter, i) - 1.0f) * friktion.jitter;
        if (postBurst)
            delayMs *= 0.4f;
        delayMs = clampf (delayMs, 0.0f, 80.0f);
        laneMeters.dragMicros[(size_t) l] = (int) std::lround (delayMs * 1000.0f);
    }

    double moveQn = 0.0;
    float dull = 0.0f;
    // Lanes are scheduled in ascending order, so a lower lane's ring already holds this piece's
    // grid times. On a collision, with chance 2 * (interlock - 0.5), the hit moves 1/8 or 1/16
    // quarter note later and is softened, shortened and dulled.
    if (friktion.interlock > 0.5f && !isKickLane (l))
    {
        bool collides = false;
        for (int lower = 0; lower < l && !collides; ++lower)
            for (double t : lanes[(size_t) lower].ring)
                if (std::abs (t - gridPpq) < 1e-6)
                {
                    collides = true;
                    break;
                }
        if (collides && rnd.u (salt::interlock, i) < 2.0f * (friktion.interlock - 0.5f))
        {
            moveQn = rnd.u (salt::interlockSize, i) < 0.55f ? 0.125 : 0.0625;
            velocity *= 0.6f;
            lengthScale *= 0.6f;
            dull = 0.65f;
            ++laneMeters.moves[(size_t) l];
        }
    }

    int tailSamples = 0;
    // Only single non-kick hits get a tail. Its length is 35..350 ms, with t squared so short
    // tails are likelier; t = 0.5 gives about 114 ms.
    if (friktion.svans > 0.0f && !isKickLane (l) && m == 1 && rnd.u (salt::tail, i) < friktion.svans)
    {
        const float t = rnd.u (salt::tailLength, i);
        tailSamples = (int) std::lround ((35.0 + 315.0 * t * t) * 0.001 * sampleRate);
    }

    // The kick writes its grid times too, so later lanes can collide with kick hits.
    ls.ring[ls.ringWrite] = gridPpq;
    ls.ringWrite = (ls.ringWrite + 1) % kRingSize;

    // Grid, swing and DNA offset, plus drag in samples, plus the interlock move converted from
    // quarter notes.
    const double hitOffset = offset + delayMs * 0.001 * sampleRate + moveQn / pps;
    // Step length in whole samples, at least 1. It gives the hold length and the base for roll
    // spacing.
    const int stepInt = std::max (1, (int) std::floor (stepSamples + 1e-6));

    Pending hit;
    hit.lane = l;
    hit.loop = loop;
    hit.slice = slice;
    hit.pitch = pitch;
    hit.reverse = reverse;
    hit.lengthScale = lengthScale;
    hit.sounding = true;
    hit.start = (float) start;
    hit.holdSamples = stepInt;
    hit.dull = dull;

    // Chance is dwell * 0.35 for single non-kick hits that are not on a bar start and not a burst.
    // It gives 2..4 repeats, 1/8 or 1/16 quarter note apart and at least 64 samples apart, each
    // falling in velocity. It arms a burst for the lane's next played step.
    if (friktion.dwell > 0.0f && !isKickLane (l) && m == 1 && !barStart && !postBurst &&
        rnd.u (salt::dwell, i) < friktion.dwell * 0.35f)
    {
        // Dwell or burst: the hit stutters on the same slice.
        const int repeats = 2 + std::min (2, (int) (3.0f * rnd.u (salt::dwellCount, i)));
        const double spacingQn = rnd.u (salt::dwellKind, i) < 0.5f ? 0.125 : 0.0625;
        const int spacing = std::max (64, toOffset (spacingQn / pps));
        hit.cutAfter = spacing;
        for (int j = 0; j < repeats; ++j)
        {
            hit.offset = toOffset (hitOffset + (double) j * spacing);
            hit.amp = clampf (velocity * kDwellVelocity[j], 0.05f, 1.0f) * gain;
            queue (hit);
        }
        ls.postBurst = true;
        ++laneMeters.dwells[(size_t) l];
    }
    else
    {
        // Repeats share the step evenly, and the spacing is passed as cutAfter. Effects and smear
        // (in steps, turned into samples) are set only for a single own hit.
        const int spacing = std::max (1, stepInt / m);
        const bool single = m == 1;
        if (single && !forced)
        {
            for (int j = 0; j < 2; ++j)
            {
                const int fx = step.fx[j];
                hit.fx[j] = (fx >= 0 && fx < kNumFx) ? fx : -1;
                hit.fxAmount[j] = hit.fx[j] >= 0 ? clampf (step.fxAmount[j], 0.0f, 1.0f) : 0.0f;
            }
            const int smear = clampi (step.smear, 1, 8);
            hit.smearSamples = smear > 1 ? smear * stepInt : 0;
        }
        if (single && !isKickLane (l))
            hit.tailSamples = tailSamples;
        hit.cutAfter = single ? 0 : spacing;

        for (int j = 0; j < m; ++j)
        {
            double o = hitOffset + (double) j * spacing;
            float v = velocity;
            hit.start = (float) start;
            // A burst ramps velocity from 55 % to 100 % (for 3 hits: 0.55, 0.775, 1.0) and moves
            // the start 0.1 per hit. Roll repeats play at 75 %, and non-kick repeats slip troghet
            // * 5 ms more each.
            if (postBurst)
            {
                v = velocity * (0.55f + 0.45f * (float) j / (float) std::max (1, m - 1));
                hit.start = (float) std::min (0.9, start + 0.1 * j);
            }
            else if (j >= 1)
            {
                v = velocity * 0.75f;
                if (!isKickLane (l))
                    o += friktion.troghet * 5.0 * j * 0.001 * sampleRate;
            }
            hit.offset = toOffset (o);
            hit.amp = clampf (v, 0.05f, 1.0f) * gain;
            queue (hit);
        }
    }

    // Remembered for echo fill. lastHitTime is the absolute sample of the first hit, checked by
    // the jump landing test.
    ls.lastLoop = loop;
    ls.lastSlice = slice;
    ls.lastHitTime = (double) sampleCounter + (double) toOffset (hitOffset);
}
} // namespace gk
