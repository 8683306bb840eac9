/*
 * Builds synthetic loops and a harness that drives a Player block by block the way an audio
 * callback does, recording audio, MIDI and, when asked, the per-effect force signals. Click loops
 * put one impulse in each slice, and its right-channel value encodes the loop slot and slice
 * index, so clicks() can later tell which slice sounded. Shaped loops fill their slices from a
 * callback instead. The loops array holds raw pointers that `owned` keeps alive. Rig::render
 * advances ppq, rendered and blocks after each block, so every captured MIDI event carries both
 * its absolute sample and its place inside the block.
 */
#include "tests/engine/player/PlayerRig.h"

#include "engine/player/GrooveDna.h"

#include <cmath>

namespace gk::test
{
float sliceCode (int loopSlot, int slice)
{
    // Slot 0, slice 5 gives 6/256 and slot 1, slice 4 gives 37/256. The +1 keeps slot 0, slice 0
    // nonzero, and tests invert the code with lround(code * 256) - 1.
    return (float) (loopSlot * 32 + slice + 1) / 256.0f;
}

std::shared_ptr<LoopData> makeClickLoop (int loopSlot, int perGroup, int sliceLength)
{
    auto loop = std::make_shared<LoopData>();
    // With the default perGroup of 4, slices 4..7 form group 1.
    const int numSlices = perGroup * kNumGroups;
    loop->audio.setSize (2, numSlices * sliceLength);
    // Cleared so the only nonzero samples are the clicks.
    loop->audio.clear();
    loop->sampleRate = 48000.0;
    for (int s = 0; s < numSlices; ++s)
    {
        Slice slice;
        slice.start = s * sliceLength;
        slice.length = sliceLength;
        slice.group = s / perGroup;
        // Left is 1, so right / left equals the slice code even after gain is applied to both
        // channels.
        loop->audio.setSample (0, slice.start + kClickAt, 1.0f);
        loop->audio.setSample (1, slice.start + kClickAt, sliceCode (loopSlot, s));
        loop->byGroup[(size_t) slice.group].push_back (s);
        loop->slices.push_back (slice);
    }
    return loop;
}

std::shared_ptr<LoopData> makeShapedLoop (int numSlices, int sliceLength, const std::function<float (int, int)>& fill,
                                          int group)
{
    auto loop = std::make_shared<LoopData>();
    // No clear is needed, because the loop below writes every one of the numSlices * sliceLength
    // samples on both channels.
    loop->audio.setSize (2, numSlices * sliceLength);
    loop->sampleRate = 48000.0;
    for (int s = 0; s < numSlices; ++s)
    {
        Slice slice;
        slice.start = s * sliceLength;
        slice.length = sliceLength;
        slice.group = group;
        for (int i = 0; i < sliceLength; ++i)
        {
            const float v = fill (s, i);
            loop->audio.setSample (0, slice.start + i, v);
            loop->audio.setSample (1, slice.start + i, v);
        }
        // Every slice lands in the same group, so a group-based pick can only choose among these
        // slices.
        loop->byGroup[(size_t) group].push_back (s);
        loop->slices.push_back (slice);
    }
    return loop;
}

Rig::Rig (int maxBlock, double sr)
    : sampleRate (sr)
{
    player.prepare (sr, maxBlock);
}

void Rig::setLoop (int slot, std::shared_ptr<LoopData> loop)
{
    // Only a non-owning pointer goes to the Player. `owned` keeps every loop alive for the Rig's
    // lifetime, including one whose slot is later replaced.
    loops[(size_t) slot] = loop.get();
    owned.push_back (std::move (loop));
}

void Rig::lane (int l, std::initializer_list<int> onSteps, int slice, int length, Rate rate)
{
    // Only this lane is touched: its steps go back to Step{}, while other lanes and this lane's
    // other fields keep their values.
    auto& lane = pattern.lanes[l];
    lane.length = length;
    lane.rate = rate;
    for (auto& s : lane.steps)
        s = Step{};
    for (int i : onSteps)
    {
        lane.steps[i].on = true;
        // Every listed step plays `slice` from loop slot 0.
        lane.steps[i].ref = { 0, slice };
    }
}

void Rig::render (std::int64_t samples, int blockSize)
{
    // A one-entry pattern repeats the same block size until the requested length is reached.
    render (samples, std::vector<int>{ blockSize });
}

void Rig::render (std::int64_t samples, const std::vector<int>& blockPattern)
{
    std::vector<float> l, r;
    std::vector<std::vector<float>> fx ((size_t) kNumFx);
    juce::MidiBuffer buffer;
    // Reserves Player::kMidiBytesPerBlock bytes once, and the buffer is reused for every block.
    buffer.ensureSize ((size_t) Player::kMidiBytesPerBlock);
    size_t patternIndex = 0;
    std::int64_t done = 0;
    while (done < samples)
    {
        // Sizes cycle through blockPattern, and the last block is cut to what remains. For
        // example, 1000 samples with the pattern {300} render as 300, 300, 300 and 100.
        const int n = (int) std::min<std::int64_t> (blockPattern[patternIndex++ % blockPattern.size()], samples - done);
        // Output and effect buffers are zeroed for each block, so nothing left over from an
        // earlier block can appear in this one.
        l.assign ((size_t) n, 0.0f);
        r.assign ((size_t) n, 0.0f);
        float* fxPtrs[kNumFx];
        for (int e = 0; e < kNumFx; ++e)
        {
            fx[(size_t) e].assign ((size_t) n, 0.0f);
            fxPtrs[e] = fx[(size_t) e].data();
        }
        buffer.clear();
        player.process (l.data(), r.data(), n, loops, pattern, ppq, ppqPerSample(), playing, swing, groove, &buffer,
                        fill, fxPtrs, friktion);
        for (const auto meta : buffer)
        {
            const auto msg = meta.getMessage();
            MidiEvent e;
            // `rendered` still holds the start of this block, so adding the offset gives an
            // absolute sample index.
            e.sample = rendered + meta.samplePosition;
            // Any message that is neither a note-on nor a note-off is stored with status 0, which
            // noteOns and noteLengths skip.
            e.status = msg.isNoteOn() ? 0x90 : (msg.isNoteOff() ? 0x80 : 0);
            e.note = msg.getNoteNumber();
            e.velocity = msg.getVelocity();
            e.block = blocks;
            e.blockOffset = meta.samplePosition;
            e.blockSize = n;
            midi.push_back (e);
        }
        left.insert (left.end(), l.begin(), l.end());
        right.insert (right.end(), r.begin(), r.end());
        if (keepForces)
        {
            // Created lazily, so forces stays empty unless keepForces was set before or during
            // rendering.
            forces.resize ((size_t) kNumFx);
            for (int e = 0; e < kNumFx; ++e)
                forces[(size_t) e].insert (forces[(size_t) e].end(), fx[(size_t) e].begin(), fx[(size_t) e].end());
        }
        // Advanced only after process, so the next block starts where this one ended. At 120 BPM
        // and 48 kHz, a 512-sample block moves ppq by 512 * 2 / 48000 ≈ 0.0213 quarters.
        ppq += ppqPerSample() * n;
        rendered += n;
        done += n;
        ++blocks;
    }
}

std::vector<Click> Rig::clicks (float threshold) const
{
    std::vector<Click> out;
    // Reports every left sample whose magnitude exceeds the threshold, keyed by its absolute
    // sample index.
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs (left[i]) > threshold)
            out.push_back ({ (std::int64_t) i, left[i], right[i] });
    return out;
}

std::vector<MidiEvent> Rig::noteOns (int lane) const
{
    std::vector<MidiEvent> out;
    for (const auto& e : midi)
        if (e.status == 0x90 && (lane < 0 || e.note == Player::kMidiNoteBase + lane))
            out.push_back (e);
    return out;
}
std::vector<std::int64_t> Rig::noteLengths (int lane) const
{
    std::vector<std::int64_t> out;
    const int note = Player::kMidiNoteBase + lane;
    // -1 means no note is open. A note-off with no open note is ignored, a second note-on moves
    // the start, and a note that never ends gives no length.
    std::int64_t on = -1;
    for (const auto& e : midi)
    {
        if (e.note != note)
            continue;
        if (e.status == 0x90)
            on = e.sample;
        else if (e.status == 0x80 && on >= 0)
        {
            out.push_back (e.sample - on);
            on = -1;
        }
    }
    return out;
}

void busyPattern (Rig& rig)
{
    rig.setLoop (0, makeClickLoop (0));
    rig.setLoop (1, makeClickLoop (1));
    for (int l = 0; l < kNumLanes; ++l)
    {
        auto& lane = rig.pattern.lanes[l];
        // Lane lengths are 16, 13, 10, 14, 11 and 15 for lanes 0..5.
        lane.length = 16 - (l == 0 ? 0 : (l * 3) % 7);
        for (int i = 0; i < 32; ++i)
        {
            auto& s = lane.steps[i];
            // Two of every three steps are on, with a different phase in each lane.
            s.on = (i + l) % 3 != 1;
            // Steps alternate between loop slots 0 and 1 and cycle through four slices starting at
            // 4 * lane.
            s.ref = { i % 2, 4 * l + i % 4 };
            s.velocity = 0.3f + 0.1f * (float) (i % 7);
            s.ratchet = i % 5 == 0 ? 2 : 1;
            s.condition = static_cast<Condition> ((i * 7 + l) % kNumConditions);
            s.smear = i % 6 == 3 ? 3 : 1;
            s.offset = (float) (i % 4) * 0.1f;
            s.reverse = i % 9 == 4;
            s.pitch = i % 8 == 5 ? 7 : 0;
            if (i % 4 == 2)
            {
                s.fx[0] = (i + l) % kNumFx;
                s.fxAmount[0] = 0.7f;
            }
        }
        lane.echo = l % 2 == 0 ? 0.4f : 0.0f;
        lane.filter = l == 3 ? 0.3f : (l == 4 ? 0.8f : 0.5f);
        lane.drive = l == 2 ? 0.5f : 0.0f;
        lane.sweep = l == 5 ? 0.5f : 0.0f;
        lane.pick = static_cast<Pick> (l % kNumPick);
        lane.logic = static_cast<Logic> (l % kNumLogic); // the kick's own logic is never read
        lane.echoFill = l == 5;
        lane.accentPitch = l == 4 ? 12 : 0;
        lane.reverseOffAccent = l == 3;
    }
    rig.pattern.lanes[2].rate = Rate::thirtySecond;
    rig.pattern.lanes[3].rate = Rate::sixteenthTriplet;
    rig.pattern.lanes[4].rate = Rate::takt;
    rig.swing = 0.3f;
    rig.groove.drift = 3;
    rig.groove.ratchet = 0.3f;
    rig.groove.fyll = 0.7f;
    rig.groove.mutera = 0.3f;
    rig.groove.accent = 0.5f;
    rig.groove.pump = 0.5f;
    rig.groove.ettanBars = 2;
    rig.groove.dejavu = 0.4f;
    rig.groove.seed = 77;
    rig.groove.dna = kv::dnaTable[1].values;
    rig.groove.dnamangd = 0.8f;
    // Lane 0 gets no drag, and the other lanes get distinct amounts.
    const float drags[] = { 0.0f, 12.0f, 21.0f, 27.0f, 8.0f, 17.0f };
    for (int l = 0; l < kNumLanes; ++l)
        rig.friktion.drag[l] = drags[l];
    rig.friktion.troghet = 0.6f;
    rig.friktion.jitter = 1.5f;
    rig.friktion.interlock = 0.9f;
    rig.friktion.dwell = 0.3f;
    rig.friktion.turing = 0.4f;
    rig.friktion.svans = 0.3f;
}
} // namespace gk::test
