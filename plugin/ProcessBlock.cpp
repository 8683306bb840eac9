// The audio callback: MIDI control, snapshots, transport, banks and chain, the player, the
// performance buttons, scenes, WONKY, the master bus, preview, output level, capture, meters.
// Nothing here allocates, frees, waits or touches the message thread except triggerAsyncUpdate().
#include "plugin/GruskProcessor.h"

#include "plugin/PerformanceButtons.h"

#include <cmath>

namespace
{
// Restores the caller's floating-point mode on every exit.
struct ScopedDenormalGuard
{
    juce::ScopedNoDenormals guard;
};

float loadRaw (const std::atomic<float>* p, float fallback = 0.0f) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
}
} // namespace

void GruskProcessor::readMidi (juce::MidiBuffer& midi) noexcept
{
    bool wake = false;
    for (const auto meta : midi)
    {
        if (meta.numBytes < 2)
            continue;
        const auto status = (juce::uint8) (meta.data[0] & 0xF0);
        const int d1 = meta.data[1] & 0x7F;
        const int d2 = meta.numBytes > 2 ? (meta.data[2] & 0x7F) : 0;

        const bool noteOn = status == 0x90 && d2 > 0;
        const bool noteOff = status == 0x80 || (status == 0x90 && d2 == 0);
        if (noteOn || noteOff)
        {
            if (d1 == 48)
                fillMidi = noteOn;
            else if (d1 >= 49 && d1 <= 56)
            {
                const int bit = 1 << (d1 - 49);
                noteOn ? heldMidi.fetch_or (bit) : heldMidi.fetch_and (~bit);
            }
            else if (d1 == 57)
            {
                if (noteOn)
                {
                    buildRequested = true;
                    wake = true;
                }
            }
            else
                continue;
            ++midiEventCount;
        }
        else if (status == 0xB0 && (d1 == 123 || d1 == 120))
        {
            fillMidi = false;
            heldMidi = 0;
            ++midiEventCount;
        }
        else if (status == 0xB0 && d1 == 1)
        {
            modWheel = (float) d2 / 127.0f;
            wake = true;
            ++midiEventCount;
        }
    }
    midi.clear();
    if (wake)
        triggerAsyncUpdate();
}

void GruskProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    ScopedDenormalGuard denormals;

    readMidi (midi);

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Snapshots: a busy lock leaves last block's copy in use.
    {
        const juce::SpinLock::ScopedTryLockType lock (loopsLock);
        if (lock.isLocked())
            audioLoops = publishedLoops;
    }
    {
        const juce::SpinLock::ScopedTryLockType lock (patternLock);
        if (lock.isLocked())
        {
            // Every writer bumps patternVersion under this lock, so an unchanged version means an
            // unchanged pattern and the copy can be skipped.
            if (const int version = patternVersion.load (std::memory_order_relaxed); version != audioPatternVersion)
            {
                audioPattern = livePattern;
                audioPatternVersion = version;
            }
            if (banksVersion != audioChain.banksVersion)
            {
                audioBanks = banks;
                audioChain.bankSel = bankSel;
                audioChain.chainLen = chainLen;
                audioChain.chainBars = chainBars;
                audioChain.banksVersion = banksVersion;
                audioChain.chain = chain;
                audioChain.chainOn = chainOn;
            }
        }
    }

    // Position and tempo.
    double ppq = ownPpq;
    double bpm = 128.0;
    bool playing = false;
    bool hostPositioned = false;

    std::optional<juce::AudioPlayHead::PositionInfo> pos;
    if (auto* head = getPlayHead())
        if (auto p = head->getPosition())
            pos = *p;

    if (pos.has_value())
    {
        hostSeen = true;
        hostPositioned = true;
        if (auto hostBpm = pos->getBpm())
            bpm = juce::jlimit (30.0, 300.0, *hostBpm);
        hostBpmLast = bpm;
        hostPlayingLast = pos->getIsPlaying();
        if (hostPlayingLast)
        {
            double hostPpq = ownPpq;
            bool reported = false;
            if (auto q = pos->getPpqPosition())
            {
                hostPpq = *q;
                reported = true;
            }
            else if (auto t = pos->getTimeInSeconds())
            {
                hostPpq = *t * bpm / 60.0;
                reported = true;
            }
            // A host that repeats its position instead of advancing it is followed by our own clock.
            ppq = (reported && std::abs (hostPpq - lastHostPpq) >= 1e-12) ? hostPpq : ownPpq;
            lastHostPpq = reported ? hostPpq : ppq;
            playing = true;
        }
        else
            lastHostPpq = ppq;
    }
    else if (hostSeen)
    {
        // No report in this block: the host's transport carries on as last reported.
        bpm = hostBpmLast;
        playing = hostPlayingLast;
        hostPositioned = true;
    }

    playingNow.store (playing, std::memory_order_relaxed);
    ppqNow.store (ppq, std::memory_order_relaxed);
    bpmNow.store (bpm, std::memory_order_relaxed);
    ++blockCounter;

    const double ppqPerSample = bpm / 60.0 / sampleRate;

    if (!playing && playSelf.load (std::memory_order_relaxed))
    {
        if (!ownRunning)
            ppq = 0.0; // the own clock always starts on bar 1
        playing = true;
        ownRunning = true;
    }
    else
        ownRunning = false;

    ownPpq = ppq + ppqPerSample * n;

    // Bars.
    const double blockEnd = ppq + ppqPerSample * n - 1e-9;
    const double barStart = std::floor (ppq / 4.0);
    const double barEnd = std::floor (blockEnd / 4.0);
    const bool atBar = barEnd != barStart || std::abs (ppq / 4.0 - std::round (ppq / 4.0)) < 1e-6;

    // Bank and chain.
    int wanted = audioChain.bankSel;
    int chainPos = -1;
    if (audioChain.chainOn && audioChain.chainLen > 0)
    {
        const auto entry = (long long) std::floor (blockEnd / (audioChain.chainBars * 4.0));
        chainPos = (int) (((entry % audioChain.chainLen) + audioChain.chainLen) % audioChain.chainLen);
        wanted = audioChain.chain[(size_t) chainPos];
    }
    if (wanted != playingBank && (atBar || !hostPositioned))
        playingBank = wanted;
    playingBankNow.store (playingBank, std::memory_order_relaxed);
    chainPositionNow.store (chainPos, std::memory_order_relaxed);
    const gk::Pattern& pattern = playingBank == audioChain.bankSel ? audioPattern : audioBanks[(size_t) playingBank];

    // Knobs.
    const float swing = loadRaw (svangRaw);
    gk::GrooveKnobs groove;
    groove.drift = juce::jlimit (0, gk::kNumDrift - 1, juce::roundToInt (loadRaw (grooveRaw[0])));
    groove.ratchet = loadRaw (grooveRaw[1]);
    groove.fyll = loadRaw (grooveRaw[2]);
    groove.mutera = loadRaw (grooveRaw[3]);
    groove.accent = loadRaw (grooveRaw[4]);
    groove.pump = loadRaw (grooveRaw[5]);
    groove.ettanBars = gk::ettanBars[juce::jlimit (0, 4, juce::roundToInt (loadRaw (grooveRaw[7])))];
    groove.dejavu = loadRaw (grooveRaw[8]);
    groove.seed = juce::jmax (1, juce::roundToInt (loadRaw (grooveRaw[6], 1.0f)));
    const int dnaIndex = juce::roundToInt (loadRaw (grooveRaw[10]));
    groove.dna = dnaIndex <= 0 ? nullptr : dnaCopy[(size_t) juce::jmin (dnaIndex, kv::kDnaSelectable) - 1].data();
    groove.dnamangd = loadRaw (grooveRaw[11]);

    gk::FriktionKnobs friktion;
    friktion.drag[0] = 0.0f;
    for (int g = 1; g < gk::kNumLanes; ++g)
        friktion.drag[g] = loadRaw (friktionRaw[(size_t) (g - 1)]);
    friktion.troghet = loadRaw (friktionRaw[5]);
    friktion.jitter = loadRaw (friktionRaw[6]);
    friktion.interlock = loadRaw (friktionRaw[7]);
    friktion.dwell = loadRaw (friktionRaw[8]);
    friktion.turing = loadRaw (friktionRaw[9]);
    friktion.svans = loadRaw (friktionRaw[10]);
    friktion.lasgroove = loadRaw (friktionRaw[16]) > 0.5f;

    const bool fill = fillUi.load (std::memory_order_relaxed) || fillMidi.load (std::memory_order_relaxed);

    // A block longer than prepared is left as the host passed it.
    if (n > maxBlock2 || forces[0].empty())
        return;

    const int numChannels = buffer.getNumChannels();
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : scratch.data();
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : scratch.data();

    // Slice audition.
    if (const int req = auditionRequest.exchange (0); req != 0)
    {
        const int slot = (req >> 16) & 0xFFFF;
        const int slice = (req & 0xFFFF) - 1;
        if (slot < 4 && audioLoops[(size_t) slot] != nullptr)
        {
            const auto* loop = audioLoops[(size_t) slot];
            if (slice >= 0 && slice < (int) loop->slices.size())
            {
                gk::Player::Pending hit;
                hit.lane = juce::jlimit (0, gk::kNumLanes - 1, loop->slices[(size_t) slice].group);
                hit.loop = loop;
                hit.slice = slice;
                hit.amp = 0.9f;
                hit.sounding = false;
                player.trigger (hit, 0);
            }
        }
    }

    // Player.
    player.process (left, right, n, audioLoops, pattern, ppq, ppqPerSample, playing, swing, groove, &midi, fill,
                    forcePtrs.data(), friktion);
    if (numChannels == 1)
    {
        // A mono output hears both channels of the render.
        juce::FloatVectorOperations::add (left, right, n);
        juce::FloatVectorOperations::multiply (left, 0.5f, n);
    }

    applyPerformanceButtons (n, ppq, ppqPerSample, playing);

    // Scenes and CHAOS.
    const float xfade = loadRaw (xfadeRaw);
    std::array<float, gk::kNumEffects> amounts{};
    auto mix = [this, xfade] (int k, float live)
    {
        const float a = sceneStored[0].load (std::memory_order_relaxed)
                            ? scenes[0][(size_t) k].load (std::memory_order_relaxed)
                            : live;
        const float b = sceneStored[1].load (std::memory_order_relaxed)
                            ? scenes[1][(size_t) k].load (std::memory_order_relaxed)
                            : live;
        return a + (b - a) * xfade;
    };
    for (int k = 0; k < gk::kNumEffects; ++k)
        amounts[(size_t) k] = mix (k, loadRaw (fxAmountRaw[(size_t) k]));
    const float chaos = mix (gk::kNumEffects, loadRaw (kaosRaw));

    // WONKY.
    std::array<float, gk::kNumEffects> levels{};
    mangler.process (left, right, n, ppq, ppqPerSample, amounts.data(), chaos, levels, forcePtrs.data());
    for (int k = 0; k < gk::kNumEffects; ++k)
        effectLevels[(size_t) k].store (levels[(size_t) k], std::memory_order_relaxed);

    // Master bus.
    gk::BusKnobs knobs;
    knobs.gfilter = loadRaw (friktionRaw[11], 1.0f);
    knobs.greso = loadRaw (friktionRaw[12], 0.1f);
    knobs.gform = loadRaw (friktionRaw[13]);
    knobs.genv = loadRaw (friktionRaw[14]);
    knobs.gtejp = loadRaw (friktionRaw[15]);
    knobs.lim = loadRaw (limRaw);
    knobs.band = loadRaw (bandRaw);
    bus.process (left, right, n, knobs);
    glueEnvelope.store (bus.envelope(), std::memory_order_relaxed);
    glueReduction.store (bus.gainReduction(), std::memory_order_relaxed);

    mixPreview (buffer, n);

    // Output level and soft clip.
    const float gain = outputGain (loadRaw (outRaw));
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
        applyOutputStage (buffer.getWritePointer (c), n, gain);
    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, n);

    const float* outL = buffer.getReadPointer (0);
    const float* outR = numChannels > 1 ? buffer.getReadPointer (1) : outL;

    recorder.bpm.store (bpm, std::memory_order_relaxed);
    if (playing)
        recorder.feed (outL, outR, n, midi);

    captureRundgang (outL, outR, n, ppq, ppqPerSample, bpm, playing, buffer.hasBeenCleared());

    publishAfterBlock (buffer, n);
}

float GruskProcessor::outputGain (float outDb) noexcept
{
    return outDb > -100.0f ? 0.8f * std::pow (10.0f, outDb / 20.0f) : 0.0f;
}

void GruskProcessor::applyOutputStage (float* x, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float y = x[i] * gain;
        const float a = std::abs (y);
        x[i] = a > 0.8f ? std::copysign (0.8f + 0.2f * std::tanh ((a - 0.8f) / 0.2f), y) : y;
    }
}

void GruskProcessor::applyPerformanceButtons (int n, double ppq, double ppqPerSample, bool playing) noexcept
{
    const int held = heldUi.load (std::memory_order_relaxed) | heldMidi.load (std::memory_order_relaxed);
    int latch = latched.load (std::memory_order_relaxed);

    for (int j = 0; j < 8; ++j)
    {
        const int bit = 1 << j;
        int applyTo = 0;
        if ((held & bit) != 0)
        {
            latch |= bit;
            releaseAt[(size_t) j] = -1.0;
            applyTo = n;
        }
        else if ((latch & bit) != 0)
        {
            if (!playing)
            {
                latch &= ~bit;
                releaseAt[(size_t) j] = -1.0;
                continue;
            }
            if (releaseAt[(size_t) j] < 0.0)
                releaseAt[(size_t) j] = std::ceil (ppq * 4.0 - 1e-9) / 4.0; // the next 1/16 line
            const double s = std::ceil ((releaseAt[(size_t) j] - ppq) / ppqPerSample);
            if (s < n)
            {
                latch &= ~bit;
                releaseAt[(size_t) j] = -1.0;
                applyTo = (int) juce::jmax (0.0, s);
            }
            else
                applyTo = n;
        }

        if (applyTo <= 0)
            continue;
        const auto& def = kPerfDefs[j];
        float* ch = forcePtrs[(size_t) def.effect];
        if (def.effect == gk::fxFilter)
            std::fill (ch, ch + applyTo, def.value);
        else
            for (int i = 0; i < applyTo; ++i)
                ch[i] = juce::jmax (ch[i], def.value);
    }
    latched.store (latch, std::memory_order_relaxed);
}

void GruskProcessor::mixPreview (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (!lock.isLocked() || previewBuffer == nullptr)
        return;

    const bool stop = previewStop.exchange (false);
    const auto& src = *previewBuffer;
    const int len = src.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    bool finished = stop;

    for (int i = 0; i < n && !finished; ++i)
    {
        const int p = (int) previewPos;
        if (p + 1 >= len)
        {
            finished = true;
            break;
        }
        const float frac = (float) (previewPos - p);
        const float fade = 0.8f * juce::jmin (1.0f, (float) (len - p) / 2000.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float* s = src.getReadPointer (c);
            buffer.getWritePointer (c)[i] += fade * (s[p] + (s[p + 1] - s[p]) * frac);
        }
        previewPos += previewStep;
    }
    if ((int) previewPos + 1 >= len)
        finished = true;

    if (finished)
    {
        previewBuffer.reset(); // the message thread still holds the buffer: nothing is freed here
        previewing = false;
    }
}

void GruskProcessor::captureRundgang (const float* left, const float* right, int n, double ppq, double ppqPerSample,
                                      double bpm, bool playing, bool clear) noexcept
{
    int state = rundgangState.load();
    int from = 0;
    if (state == 1 && playing)
    {
        const double nextBar = std::ceil (ppq / 4.0 - 1e-9) * 4.0;
        // The bar line's sample, rounded like the player's hits, so the bar starts on its downbeat.
        const auto at = std::llround ((nextBar - ppq) / ppqPerSample);
        if (at < n)
        {
            from = (int) juce::jmax (at, 0LL);
            captureLength = juce::jmin ((int) std::llround (4.0 / ppqPerSample), captureBuffer.getNumSamples());
            capturePos = 0;
            captureBpm = bpm;
            captureRate = sampleRate;
            state = 2;
            rundgangState = 2;
        }
    }
    if (state != 2)
        return;

    const int count = juce::jmin (captureLength - capturePos, n - from);
    if (count > 0)
    {
        if (clear)
        {
            captureBuffer.clear (0, capturePos, count);
            captureBuffer.clear (1, capturePos, count);
        }
        else
        {
            captureBuffer.copyFrom (0, capturePos, left + from, count);
            captureBuffer.copyFrom (1, capturePos, right + from, count);
        }
        capturePos += count;
    }
    if (capturePos >= captureLength)
    {
        rundgangState = 3;
        triggerAsyncUpdate();
    }
}

void GruskProcessor::publishAfterBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    for (int v = 0; v < gk::Player::kVoices; ++v)
        inUseTable[(size_t) v].store (player.voiceLoop (v), std::memory_order_release);
    for (int i = 0; i < 4; ++i)
        inUseTable[(size_t) (gk::Player::kVoices + i)].store (audioLoops[(size_t) i], std::memory_order_release);

    voiceCount.store (player.activeVoices(), std::memory_order_relaxed);

    const auto& m = player.meters();
    const std::array<const std::array<int, gk::kNumLanes>*, kLaneArrays> arrays{
        &m.step, &m.hits, &m.dragMicros, &m.duckPermille, &m.dwells, &m.postBursts, &m.moves
    };
    for (size_t a = 0; a < arrays.size(); ++a)
        for (int l = 0; l < gk::kNumLanes; ++l)
            laneArrays[a][(size_t) l].store ((*arrays[a])[(size_t) l], std::memory_order_relaxed);

    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, n));
    outputPeak.store (juce::jmax (peak, outputPeak.load (std::memory_order_relaxed) * 0.85f),
                      std::memory_order_relaxed);
}
