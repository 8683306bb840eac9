// The audio callback: a chain of stages in the order the block flows through them. Nothing here
// allocates, frees, waits or touches the message thread except triggerAsyncUpdate().
#include "plugin/GruskProcessor.h"

#include "plugin/OutputStage.h"

void GruskProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiBuffer)
{
    const juce::ScopedNoDenormals noDenormals;

    // MIDI is read before the sample-count check, so button and FILL notes are taken even from an
    // empty block.
    if (midi.read (midiBuffer, buttons))
        triggerAsyncUpdate();
    publishedState.midiEventsReceived.store (midi.eventsReceived(), std::memory_order_relaxed);

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Loops and pattern changes are taken once at the top, so every stage below sees the same set.
    slots.takeLoops (audioLoops);
    audioPatterns.takeChanges();

    std::optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead())
        if (auto p = head->getPosition())
            position = *p;
    // With no play head or no position, the optional stays empty and follow works from playSelf
    // and its own state.
    const auto time = transport.follow (position, n, playSelf.load (std::memory_order_relaxed));
    publishedState.hostPlaying.store (time.hostPlaying, std::memory_order_relaxed);
    publishedState.positionQuarterNotes.store (time.reportedPpq, std::memory_order_relaxed);
    publishedState.tempoBpm.store (time.bpm, std::memory_order_relaxed);
    ++publishedState.blocksProcessed;

    // This runs before the capacity check, so the playing bank and chain position still advance in
    // a block that is not rendered.
    const gk::Pattern& pattern = audioPatterns.patternFor (time);
    publishedState.playingBank.store (audioPatterns.playingBank(), std::memory_order_relaxed);
    publishedState.chainPosition.store (audioPatterns.chainPosition(), std::memory_order_relaxed);

    // A block longer than prepared is left as the host passed it.
    if (n > capacity || !forces.isPrepared())
        return;

    const int numChannels = buffer.getNumChannels();
    // A missing channel renders into scratch; with no channels, left and right share the same
    // scratch buffer.
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : scratch.data();
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : scratch.data();

    renderVoices (buffer, left, right, n, time, pattern, midiBuffer);
    // Buttons write into the force channels after the player has had them and before the mangler
    // reads them.
    buttons.applyToForces (forces.all(), n, time);
    renderEffects (left, right, n, time);
    // The preview is mixed after WONKY and the bus, so it skips them but still takes the output
    // gain.
    libraryPreview.mixInto (buffer, n);
    renderOutput (buffer, n);
    recordAndCapture (buffer, n, time, midiBuffer);
    publishAfterBlock (buffer, n);
}

void GruskProcessor::renderVoices (juce::AudioBuffer<float>& buffer, float* left, float* right, int n,
                                   const BlockTime& time, const gk::Pattern& pattern,
                                   juce::MidiBuffer& midiOut) noexcept
{
    // A slice auditioned from the window sounds once, whatever the transport does.
    if (const int request = auditionRequest.exchange (0); request != 0)
    {
        // The request packs the slot into the upper 16 bits and slice + 1 into the lower, so 0
        // means none: slot 2, slice 5 is (2 << 16) | 6. Exchanging with 0 takes each request once.
        const int slot = (request >> 16) & 0xFFFF;
        const int slice = (request & 0xFFFF) - 1;
        if (slot < kNumSlots && audioLoops[(size_t) slot] != nullptr)
        {
            const auto* loop = audioLoops[(size_t) slot];
            if (slice >= 0 && slice < (int) loop->slices.size())
            {
                gk::Player::Pending hit;
                // The slice's group picks the lane, clamped to the valid lanes.
                hit.lane = juce::jlimit (0, gk::kNumLanes - 1, loop->slices[(size_t) slice].group);
                hit.loop = loop;
                hit.slice = slice;
                hit.amp = 0.9f;
                hit.sounding = false;
                player.trigger (hit, 0);
            }
        }
    }

    player.process (left, right, n, audioLoops, pattern, time.ppq, time.ppqPerSample, time.playing, values.swing(),
                    values.grooveKnobs(), &midiOut, buttons.fillHeld(), forces.all(), values.friktionKnobs());

    // A mono buffer keeps the average of both rendered channels in its one channel.
    if (buffer.getNumChannels() == 1)
    {
        // A mono output hears both channels of the render.
        juce::FloatVectorOperations::add (left, right, n);
        juce::FloatVectorOperations::multiply (left, 0.5f, n);
    }
}

void GruskProcessor::renderEffects (float* left, float* right, int n, const BlockTime& time) noexcept
{
    // WONKY with the scenes' mix and CHAOS, then the master bus.
    const float fade = values.sceneFade();
    auto amounts = values.effectAmounts();
    // Each effect amount is blended with the scenes by the fade; CHAOS is blended through the
    // Scenes::kChaos slot.
    for (int k = 0; k < gk::kNumEffects; ++k)
        amounts[(size_t) k] = sceneMemory.mix (k, amounts[(size_t) k], fade);
    const float chaos = sceneMemory.mix (Scenes::kChaos, values.chaos(), fade);

    std::array<float, gk::kNumEffects> levels{};
    mangler.process (left, right, n, time.ppq, time.ppqPerSample, amounts.data(), chaos, levels, forces.all());
    for (int k = 0; k < gk::kNumEffects; ++k)
        publishedState.effectLevels[(size_t) k].store (levels[(size_t) k], std::memory_order_relaxed);

    bus.process (left, right, n, values.busKnobs());
    publishedState.glueEnvelope.store (bus.envelope(), std::memory_order_relaxed);
    publishedState.glueGainReduction.store (bus.gainReduction(), std::memory_order_relaxed);
}

void GruskProcessor::renderOutput (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const float gain = output::gainFor (values.outputDb());
    const int numChannels = buffer.getNumChannels();
    // Gain goes only to the first two channels; any further channels are cleared, since nothing
    // renders into them.
    for (int c = 0; c < juce::jmin (2, numChannels); ++c)
        output::apply (buffer.getWritePointer (c), n, gain);
    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, n);
}

void GruskProcessor::recordAndCapture (const juce::AudioBuffer<float>& buffer, int n, const BlockTime& time,
                                       const juce::MidiBuffer& midiOut) noexcept
{
    const float* outL = buffer.getReadPointer (0);
    // A mono buffer feeds its one channel as both sides.
    const float* outR = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : outL;

    recorder.bpm.store (time.bpm, std::memory_order_relaxed);
    // The recorder's tempo is stored every block, but audio and MIDI are fed only while the
    // transport plays.
    if (time.playing)
        recorder.feed (outL, outR, n, midiOut);

    if (rundgangCapture.capture (outL, outR, n, time, buffer.hasBeenCleared()))
        triggerAsyncUpdate(); // the bar is complete: the message thread saves it
}

void GruskProcessor::publishAfterBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto& inUse = publishedState.loopsInUse;
    for (int v = 0; v < gk::Player::kVoices; ++v)
        inUse[(size_t) v].store (player.voiceLoop (v), std::memory_order_release);
    for (int i = 0; i < kNumSlots; ++i)
        inUse[(size_t) (PublishedState::kVoiceLoops + i)].store (audioLoops[(size_t) i], std::memory_order_release);

    publishedState.soundingVoices.store (player.activeVoices(), std::memory_order_relaxed);
    publishedState.copyLaneMeters (player.meters());

    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, n));
    auto& shown = publishedState.outputPeakLinear;
    // The shown peak falls to 85% per block unless the new peak is higher: 0.5 followed by a
    // silent block shows 0.425.
    shown.store (juce::jmax (peak, shown.load (std::memory_order_relaxed) * 0.85f), std::memory_order_relaxed);
}
