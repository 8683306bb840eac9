/*
 * Rebuilds offline the hits the lane scheduler would play over a number of bars, and turns them
 * into note events and a MIDI file. laneHits walks one lane's step grid and applies kick logic,
 * call bars, step conditions, pick modes, accents, sweep, ratchets and smear, producing Hit
 * records with sample onsets. noteOf turns each hit into a PatternNote, with a MIDI velocity and
 * an end sample derived from the slice length and playback rate. patternNotes does this lane by
 * lane, ends each note by the next note of its lane and by the export end, then sorts all notes by
 * onset. patternMidiFile writes a tempo track plus one track per lane, each on its own key. Random
 * draws come from GrooveHash keyed by seed and lane, so the same settings give the same notes.
 */
#include "engine/patterns/PatternMidi.h"

#include "engine/patterns/LaneTiming.h"

// The scheduler's hash only (header-only, no link to the player): the chance conditions and the
// "HOPP" pick must draw the numbers the player draws.
#include "engine/player/GrooveHash.h"

#include <algorithm>
#include <cmath>

namespace gk
{
namespace
{
    // The player's rules at rest, step by step (Player::scheduleStep and Player::trigger). Kept in the
    // same order and with the same rounding, so that a test can hold the two side by side.

    using namespace laneTiming;

    // Rounds to the nearest sample. Zero, negative and NaN inputs give 0, and the result is capped
    // at 1e15.
    inline int64_t toSample (double samples) noexcept
    {
        if (!(samples > 0.0))
            return 0;
        return (int64_t) std::min (std::floor (samples + 0.5), 1.0e15);
    }

    // A hit the lane scheduler queues (the fields that reach the MIDI output).
    struct Hit
    {
        int64_t onSample = 0;
        const LoopData* loop = nullptr;
        int slice = 0;
        float amp = 0.0f;
        int pitch = 0;
        float start = 0.0f;
        // Ratchet spacing in samples, which limits each repeat's length; 0 for a single hit.
        int cutAfter = 0;
        // Smear length in output samples; 0 when the step has no smear.
        int smearSamples = 0;
    };

    // The lane's most used (loop, slice) among its playing steps, else the first slice of its group in
    // the first slot that has one: what a hit the lane logic adds plays.
    bool forcedSlice (const Pattern& pattern, int l, const std::array<const LoopData*, 4>& loops, int& loopIndex,
                      int& slice)
    {
        const auto& lane = pattern.lanes[l];
        const int n = laneLength (lane);
        int bestCount = 0;
        loopIndex = -1;
        slice = -1;
        // Counts each playable step's (loop, slice) pair over the lane, at most 32 × 32 checks.
        // The strict > keeps the earliest pair on a tie. Example: playable steps (0,3), (0,5),
        // (0,3) give loop 0, slice 3 with count 2.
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
                loopIndex = la;
                slice = a.ref.slice;
            }
        }
        // With nothing playable, slots are tried in order 0..3 and the first non-null one whose
        // group list for this lane (lane index = group index) is non-empty is used.
        if (bestCount == 0)
            for (int j = 0; j < 4; ++j)
            {
                const auto* loop = loops[(size_t) j];
                if (loop != nullptr && !loop->byGroup[(size_t) l].empty())
                {
                    loopIndex = j;
                    slice = loop->byGroup[(size_t) l].front();
                    break;
                }
            }
        // False only when neither search found a slot; the caller then drops the forced hit.
        return loopIndex >= 0;
    }

    // The hits of one lane over the bars, in time order.
    std::vector<Hit> laneHits (const Pattern& pattern, int l, const PatternMidiSettings& set, double pps)
    {
        std::vector<Hit> hits;
        const auto& lane = pattern.lanes[l];
        if (lane.mute)
            return hits;

        // Seeds below 1 become 1, and the lane index is a second key, so each lane draws its own
        // stream.
        const GrooveHash rnd (std::max (1, set.seed), l);
        const int n = laneLength (lane);
        const double s = lanePerBeat (lane);
        const double d = 1.0 / s;
        // d is quarter notes per step and pps is quarter notes per sample. Example: 120 bpm, 48000
        // Hz, 1/16 gives pps = 2/48000, d = 0.25 and stepSamples = 6000.
        const double stepSamples = d / pps;
        // The 1e-6 keeps a value such as 5999.9999 from flooring to 5999.
        const int stepInt = std::max (1, (int) std::floor (stepSamples + 1e-6));
        const double endPpq = 4.0 * std::max (0, set.bars);
        const float gain = clampf (lane.gain, 0.0f, 1.5f);
        // Advances only on hits under the next-in-group pick, and starts at 0 on each export.
        uint32_t pickPointer = 0;

        // k counts grid steps from the start, p is the step within the lane and cycle is the pass
        // number. Example: n = 12, k = 25 gives p = 1 and cycle = 2.
        for (int64_t k = 0; (double) k * d < endPpq - 1e-9; ++k)
        {
            const double gridPpq = (double) k * d;
            // The 1e-9 keeps a grid point that lies on a bar line but just below it in floating
            // point in the new bar.
            const auto bar = (int64_t) std::floor (gridPpq / 4.0 + 1e-9);
            const int p = (int) modPos (k, n);
            const auto cycle = floorDiv (k, n);
            const auto& step = lane.steps[p];
            const bool own = playable (step);

            bool plays = own;
            // The kick lane always plays its own steps. notKick tests the kick step covering the
            // grid time, not only one starting exactly there. echoOfKick looks at the kick one
            // lane step earlier and ignores the lane's own steps.
            if (!isKickLane (l))
                switch (clamped (lane.logic))
                {
                case Logic::andKick:
                    plays = own && kickOnAt (pattern, gridPpq, true);
                    break;
                case Logic::orKick:
                    plays = own || kickOnAt (pattern, gridPpq, true);
                    break;
                case Logic::xorKick:
                    plays = own != kickOnAt (pattern, gridPpq, true);
                    break;
                case Logic::notKick:
                    plays = own && !kickOnAt (pattern, gridPpq, false);
                    break;
                case Logic::echoOfKick:
                    plays = kickOnAt (pattern, gridPpq - d, true);
                    break;
                case Logic::own:
                    break;
                }
            // A forced hit is one the logic added where the lane's own step is not playable. It
            // takes its slice from forcedSlice, uses velocity 0.6, and gets no ratchet, offset or
            // smear.
            const bool forced = plays && !own;

            const auto barOfFour = modPos (bar, 4);
            const Call call = clamped (lane.call);
            // Bar indexes run from 0, so question keeps bars 0 and 1 of each four and answer keeps
            // bars 2 and 3. Forced hits are filtered here too.
            if ((call == Call::question && barOfFour > 1) || (call == Call::answer && barOfFour < 2))
                continue;

            // Conditions apply only to own steps. With no fill at rest, fill never plays and
            // notFill always plays. Chance draws are keyed by k, so a given grid step draws the
            // same number on every export.
            if (plays && own)
            {
                // No fill bar and no FILL button at rest.
                switch (step.condition)
                {
                case Condition::always:
                case Condition::notFill:
                    break;
                case Condition::firstOfTwo:
                    plays = modPos (cycle, 2) == 0;
                    break;
                case Condition::secondOfTwo:
                    plays = modPos (cycle, 2) == 1;
                    break;
                case Condition::firstOfFour:
                    plays = modPos (cycle, 4) == 0;
                    break;
                case Condition::secondOfFour:
                    plays = modPos (cycle, 4) == 1;
                    break;
                case Condition::thirdOfFour:
                    plays = modPos (cycle, 4) == 2;
                    break;
                case Condition::fourthOfFour:
                    plays = modPos (cycle, 4) == 3;
                    break;
                case Condition::chance75:
                    plays = rnd.u (salt::condition, k) < 0.75f;
                    break;
                case Condition::chance50:
                    plays = rnd.u (salt::condition, k) < 0.5f;
                    break;
                case Condition::chance25:
                    plays = rnd.u (salt::condition, k) < 0.25f;
                    break;
                case Condition::fill:
                    plays = false;
                    break;
                case Condition::firstPass:
                    plays = cycle == 0;
                    break;
                }
            }
            if (!plays)
                continue;

            int loopIndex = 0, slice = -1;
            float velocity = 0.6f;
            int pitch = 0;
            if (!forced)
            {
                loopIndex = clampi (step.ref.loop, 0, 3);
                slice = step.ref.slice;
                velocity = step.velocity;
                pitch = step.pitch;
            }
            else if (!forcedSlice (pattern, l, set.loops, loopIndex, slice))
            {
                continue;
            }

            // A hit whose slot is empty is dropped.
            const LoopData* loop = set.loops[(size_t) loopIndex];
            if (loop == nullptr)
                continue;
            const auto& groupList = loop->byGroup[(size_t) l];
            const int listSize = (int) groupList.size();
            // The pick modes swap in a slice from the group list of the hit's loop; an empty list
            // keeps the chosen slice. The min in the random branch keeps the index inside the list
            // even if the draw reaches 1.
            if (listSize > 0)
            {
                if (clamped (lane.pick) == Pick::nextInGroup)
                    slice = groupList[(size_t) (pickPointer++ % (uint32_t) listSize)];
                else if (clamped (lane.pick) == Pick::randomInGroup)
                    slice =
                        groupList[(size_t) std::min ((int) (rnd.u (salt::pick, k) * (float) listSize), listSize - 1)];
            }
            if (slice < 0 || slice >= (int) loop->slices.size())
                continue;

            // Spreads about 3/8 of the steps as accents. For n = 16 that gives 6 accents, and
            // (p·6) mod 16 < 6 marks p = 0, 3, 6, 8, 11 and 14. Forced hits are accented as well.
            const int accents = std::max (1, (3 * n + 4) / 8);
            if ((p * accents) % n < accents)
                pitch += lane.accentPitch;

            // Ratchet is taken as 1..4 here, and forced hits play once.
            const int m = forced ? 1 : clampi (step.ratchet, 1, 4);
            // Each pass adds sweep × 0.125 to the start, and only the fraction is kept, capped at
            // 0.9. Example: offset 0.2, sweep 1, cycle 7 gives x = 1.075 and a start of 0.075.
            const double x = (forced ? 0.0 : (double) clampf (step.offset, 0.0f, 0.9f)) +
                             (double) cycle * clampf (lane.sweep, 0.0f, 1.0f) * 0.125;
            const double start = std::isfinite (x) ? std::min (0.9, x - std::floor (x)) : 0.0;

            Hit hit;
            hit.loop = loop;
            hit.slice = slice;
            hit.pitch = pitch;
            hit.start = (float) start;
            // Example: 6000 step samples with ratchet 3 gives 2000 samples between repeats.
            const int spacing = std::max (1, stepInt / m);
            if (m == 1 && !forced)
            {
                const int smear = clampi (step.smear, 1, 8);
                // Smear only applies to single own hits. For example, smear 4 at 6000 step samples
                // gives 24000 samples.
                hit.smearSamples = smear > 1 ? smear * stepInt : 0;
            }
            hit.cutAfter = m == 1 ? 0 : spacing;
            const int64_t onset = toSample (gridPpq / pps);
            for (int j = 0; j < m; ++j)
            {
                hit.onSample = onset + (int64_t) j * spacing;
                // The first hit plays at full step velocity and repeats at 75%. The value is
                // clamped to 0.05..1 before the lane gain, so amp can reach 1.5.
                hit.amp = clampf (j == 0 ? velocity : velocity * 0.75f, 0.05f, 1.0f) * gain;
                hits.push_back (hit);
            }
        }
        return hits;
    }

    // What trigger() sends for a hit: false when the hit cannot start a voice.
    bool noteOf (const Hit& hit, int lane, double sampleRate, PatternNote& note)
    {
        const LoopData& loop = *hit.loop;
        const Slice& slice = loop.slices[(size_t) hit.slice];
        const auto& buffer = loop.sourceFor (slice);
        const int bufferLength = buffer.getNumSamples();
        const int len = slice.length;
        const int a = slice.start;
        // Hits whose buffer, slice length or slice start cannot produce audio make no note.
        if (buffer.getNumChannels() < 1 || bufferLength < 2 || len <= 0 || a < 0 || a >= bufferLength)
            return false;

        const double start = clampf (hit.start, 0.0f, 0.9f);
        const int startSample = a + (int) std::floor (start * len);
        const double loopRate = loop.sampleRate > 0.0 && std::isfinite (loop.sampleRate) ? loop.sampleRate : sampleRate;
        // Semitone pitch, clamped to ±48, times the loop-to-output rate ratio. Example: pitch 12,
        // loop at 44100 Hz, output at 48000 Hz gives 2 × 0.91875 = 1.8375.
        const double rate = std::pow (2.0, std::clamp (hit.pitch, -48, 48) / 12.0) * loopRate / sampleRate;

        // L is the played length in source samples and never drops below 64.
        int L = std::max (len, 64); // length scale 1 at rest
        if (hit.cutAfter > 0)
            L = std::min (L, std::max (64, (int) std::floor (hit.cutAfter * rate)));
        L = std::max (64, std::min (L, len - (int) std::floor (start * len)));
        // Smear reads past the slice end, up to two samples before the buffer end, replacing the
        // slice limit.
        if (hit.smearSamples > 0)
            L = std::max (64, std::min (bufferLength - 2 - startSample, (int) std::floor (hit.smearSamples * rate)));

        const float amp = std::isfinite (hit.amp) ? hit.amp : 0.0f;
        note.lane = lane;
        note.onSample = hit.onSample;
        // Amps under 0.05 map to velocity 6 and amps above 1 map to 127. Anything else is rounded:
        // 0.6 gives 76.
        if (amp < 0.05f)
            note.velocity = 6;
        else if (amp > 1.0f)
            note.velocity = 127;
        else
            note.velocity = std::clamp ((int) std::lround (amp * 127.0f), 0, 127);
        const int maxLength = std::max (1, (int) std::floor (0.12 * sampleRate));
        // L / rate converts source samples back to output samples. The note lasts 1 sample up to
        // 0.12 s, which is 5760 samples at 48 kHz.
        note.offSample = hit.onSample + std::clamp ((int) std::floor (L / rate), 1, maxLength);
        return true;
    }

    double safeBpm (double bpm) noexcept
    {
        // NaN or out-of-range tempos fall back to 120 bpm.
        return std::isfinite (bpm) && bpm >= 1.0 && bpm <= 1000.0 ? bpm : 120.0;
    }

    double safeRate (double rate) noexcept
    {
        // NaN or out-of-range sample rates fall back to 48000 Hz.
        return std::isfinite (rate) && rate >= 1000.0 && rate <= 1.0e6 ? rate : 48000.0;
    }
} // namespace

std::vector<PatternNote> patternNotes (const Pattern& pattern, const PatternMidiSettings& settings)
{
    auto set = settings;
    set.bpm = safeBpm (settings.bpm);
    set.sampleRate = safeRate (settings.sampleRate);
    set.bars = clampi (settings.bars, 0, 64);
    const double pps = set.bpm / 60.0 / set.sampleRate;
    const int64_t end = toSample (4.0 * set.bars / pps);

    std::vector<PatternNote> notes;
    for (int l = 0; l < kNumLanes; ++l)
    {
        // Remembers where this lane's notes start, so the overlap trim never touches another lane.
        const size_t first = notes.size();
        for (const auto& hit : laneHits (pattern, l, set, pps))
        {
            PatternNote note;
            // Ratchet repeats can fall past the export end even when their grid step does not;
            // those are dropped here.
            if (hit.onSample >= end || !noteOf (hit, l, set.sampleRate, note))
                continue;
            // A new note of the lane ends the one still sounding.
            if (notes.size() > first)
                notes.back().offSample = std::min (notes.back().offSample, note.onSample);
            notes.push_back (note);
        }
        for (size_t i = first; i < notes.size(); ++i)
            notes[i].offSample = std::min (notes[i].offSample, end);
    }
    // Being stable, the sort keeps lane order among notes with the same onset.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const PatternNote& a, const PatternNote& b) { return a.onSample < b.onSample; });
    return notes;
}

juce::MidiFile patternMidiFile (const Pattern& pattern, const PatternMidiSettings& settings)
{
    const double bpm = safeBpm (settings.bpm);
    const double rate = safeRate (settings.sampleRate);
    const double ticksPerSample = kPatternMidiTicksPerQuarter * bpm / 60.0 / rate;
    const double endTick = (double) kPatternMidiTicksPerQuarter * 4.0 * clampi (settings.bars, 0, 64);
    auto tick = [ticksPerSample] (int64_t sample) { return (double) std::llround ((double) sample * ticksPerSample); };

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kPatternMidiTicksPerQuarter);
    {
        juce::MidiMessageSequence tempo;
        // Microseconds per quarter note: 120 bpm gives 500000.
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
        tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
        tempo.addEvent (juce::MidiMessage::endOfTrack(), endTick);
        midi.addTrack (tempo);
    }

    const auto notes = patternNotes (pattern, settings);
    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        juce::MidiMessageSequence track;
        // Meta event type 3 is the track name, taken from settings.trackNames.
        track.addEvent (juce::MidiMessage::textMetaEvent (3, settings.trackNames[(size_t) lane]), 0.0);
        // Every lane has its own key, counted up from kPatternMidiFirstNote, and all notes go on
        // channel 1.
        const int key = kPatternMidiFirstNote + lane;
        for (const auto& note : notes)
            if (note.lane == lane)
            {
                const double on = tick (note.onSample);
                // A note keeps at least one tick, so a very short hit is not lost in the file.
                const double off = std::min (endTick, std::max (on + 1.0, tick (note.offSample)));
                track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) note.velocity), on);
                track.addEvent (juce::MidiMessage::noteOff (1, key, (juce::uint8) 0), off);
            }
        // Links each note-on to its note-off before the end-of-track event is appended.
        track.updateMatchedPairs();
        track.addEvent (juce::MidiMessage::endOfTrack(), endTick);
        midi.addTrack (track);
    }
    return midi;
}
} // namespace gk
