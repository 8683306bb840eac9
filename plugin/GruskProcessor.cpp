/*
 * Drives the plugin's processor. The constructor seeds the generators, fills empty slots with
 * start loops, builds a first beat and starts the 33 ms timer. prepareToPlay sizes the engine
 * parts while holding the message thread. The slot callbacks keep the pattern in step with the
 * loaded loops, and UI actions edit the pattern, scene and knob memories, bumping
 * publishedState.uiVersion so the editor refreshes. The timer and the asynchronous update run on
 * the message thread and take up requests the audio thread leaves in midi and the RUNDGÅNG
 * capture.
 */
#include "plugin/GruskProcessor.h"

#include "capture/TrombFetch.h"
#include "engine/patterns/Generate.h"
#include "library/UserFolders.h"
#include "plugin/GruskEditor.h"
#include "plugin/ParameterIds.h"
#include "plugin/Parameters.h"

GruskProcessor::GruskProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "GRUSK", gk::params::createLayout())
{
    random.setSeedRandomly();
    // Reference renders and tests fix every generator through GRUSK_SEED; a producer never sets it.
    if (const auto seed = juce::SystemStats::getEnvironmentVariable ("GRUSK_SEED", {}); seed.isNotEmpty())
    {
        // getLargeIntValue reads the leading integer. mangler gets that value plus one, so the two
        // generators do not run the same sequence.
        random.setSeed (seed.getLargeIntValue());
        mangler.setSeed (seed.getLargeIntValue() + 1);
    }
    fillStartLoops();
    startTimer (33);
    letGo();
}

void GruskProcessor::fillStartLoops()
{
    // When no start loop went in, no beat is built and nothing is bumped.
    if (!slots.fillEmptyWithStartLoops (values.sensitivity(), values.splitBands()))
        return;

    buildBeat (false);
    // A polyrhythm from the start.
    static constexpr int lengths[gk::kNumLanes]{ 16, 16, 15, 13, 11, 13 };
    patternMemory.edit (false,
                        [] (gk::Pattern& p)
                        {
                            for (int m = 0; m < gk::kNumLanes; ++m)
                                if (p.lanes[m].rate == gk::Rate::sixteenth)
                                    p.lanes[m].length = lengths[m];
                        });
    patternMemory.forgetUndo(); // the first beat cannot be undone
    // The construction values are applied after the first beat exists.
    applyConstructionValues();
    ++publishedState.uiVersion;
}

GruskProcessor::~GruskProcessor()
{
    // The timer, pending slot and preview results and the asynchronous update are all stopped
    // before background jobs are waited for.
    hold();
    stopTimer();
    slots.dropPendingResults(); // late background results are dropped
    libraryPreview.dropPendingResults();
    cancelPendingUpdate();

    // Nothing of ours runs on the message thread any more, so it may carry on while a decode finishes.
    letGo();
    // Running jobs are asked to stop, with at most 4000 ms of waiting.
    pool.removeAllJobs (true, 4000);

    // Members die with the message thread held (JUCE's own timers among them).
    hold();
}

//==============================================================================
const juce::StringArray& GruskProcessor::friktionIds()
{
    return gk::params::friktionIds();
}

bool GruskProcessor::setParameterPlain (const juce::String& id, float plainValue, bool withGesture)
{
    return gk::params::setPlain (parameters, id, plainValue, withGesture);
}

void GruskProcessor::applyConstructionValues()
{
    for (const auto& cv : gk::params::constructionValues())
        setParameterPlain (cv.id, cv.value);
}

//==============================================================================
bool GruskProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    // Only mono and stereo outputs are accepted.
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void GruskProcessor::prepareToPlay (double newSampleRate, int maxBlock)
{
    // The timer and the asynchronous update read what is sized here.
    const juce::MessageManagerLock messageThread;

    // A zero or negative host rate is replaced by 48000.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // For example, a 512-sample block gives 8192 and an 8192-sample block gives 16384.
    capacity = juce::jmax (8192, 2 * maxBlock);

    player.prepare (sampleRate, capacity);
    mangler.prepare (sampleRate);
    bus.prepare (sampleRate);
    transport.prepare (sampleRate);
    buttons.reset();
    scratch.assign ((size_t) capacity, 0.0f);
    recorder.prepare (sampleRate);
    patternMemory.dropBookmarksOutside (recorder.generation()); // a new rate empties the recording
    rundgangCapture.prepare (sampleRate);
    forces.prepare (capacity);
}

juce::AudioProcessorEditor* GruskProcessor::createEditor()
{
    return new GruskEditor (*this);
}

//==============================================================================
// What the slots ask for.
void GruskProcessor::loopInstalled (int slot, const gk::LoopData& loop)
{
    // Any active step means the existing beat is kept and remapped to the new loop. A silent
    // pattern instead gets a freshly built beat, in a separate edit.
    bool hadActiveSteps = false;
    patternMemory.edit (false,
                        [&] (gk::Pattern& p)
                        {
                            for (const auto& ln : p.lanes)
                                for (const auto& st : ln.steps)
                                    hadActiveSteps = hadActiveSteps || st.on;
                            if (hadActiveSteps)
                                gk::remap (p, slot, loop, random);
                        });
    if (!hadActiveSteps)
        buildBeat (false);
}

void GruskProcessor::slotCleared (int slot)
{
    patternMemory.edit (false,
                        [slot] (gk::Pattern& p)
                        {
                            // Only steps that point at the cleared slot are switched off; their
                            // lane settings remain.
                            for (auto& ln : p.lanes)
                                for (auto& st : ln.steps)
                                    if (st.ref.loop == slot)
                                        st.on = false;
                        });
}

int GruskProcessor::loadKit()
{
    const auto picked = library->pickKit ((float) publishedState.tempoBpm.load(), random);

    int found = 0;
    // Only absolute paths to existing files count, so a kit of empty or missing entries returns 0
    // and leaves the pattern untouched.
    for (const auto& path : picked)
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            ++found;
    if (found == 0)
        return 0;

    // A kit already in flight is given up; the beat to return to is still the one from before it.
    if (!slots.kitOutstanding())
        kitPrevious = patternMemory.live();
    // Every step is switched off while the kit loads. kitArrived either builds a beat or brings
    // back kitPrevious.
    patternMemory.edit (true,
                        [] (gk::Pattern& p)
                        {
                            for (auto& ln : p.lanes)
                                for (auto& st : ln.steps)
                                    st.on = false;
                        });
    slots.loadKit (picked);
    return found;
}

void GruskProcessor::kitArrived (int loopsLoaded)
{
    if (loopsLoaded > 0)
    {
        buildBeat (false);
        return;
    }
    // Nothing arrived: the beat from before the kit comes back, unless it was edited meanwhile.
    bool silent = true;
    // Any step switched on since the kit started counts as an edit, and that pattern is kept.
    for (const auto& ln : patternMemory.live().lanes)
        for (const auto& st : ln.steps)
            silent = silent && !st.on;
    if (silent)
        patternMemory.takeBackLastEdit (kitPrevious);
}

juce::String GruskProcessor::fetchTromb (int slot)
{
    const auto result = kv::fetchTromb (publishedState.tempoBpm.load());
    // The status text is returned whether or not a file came back.
    if (result.file.existsAsFile())
        slots.loadFile (slot, result.file);
    return result.status;
}

void GruskProcessor::audition (int slot, int slice) noexcept
{
    // The slot goes in the upper 16 bits and the slice plus one in the lower; slot 2, slice 5
    // gives 131078. The bound keeps slice + 1 within 16 bits.
    if (slot >= 0 && slot < kNumSlots && slice >= 0 && slice < 0xFFFF)
        auditionRequest = (slot << 16) | (slice + 1);
}

//==============================================================================
void GruskProcessor::undoKnobs()
{
    // The UI is only told when the undo actually restored something.
    if (knobUndo.undo (parameters))
        ++publishedState.uiVersion;
}

void GruskProcessor::storeScene (int scene)
{
    sceneMemory.store (scene, values.effectAmounts(), values.chaos());
    ++publishedState.uiVersion;
}

void GruskProcessor::clearScene (int scene)
{
    sceneMemory.clear (scene);
    ++publishedState.uiVersion;
}

void GruskProcessor::bookmark()
{
    // The recording generation is stored with the position, so prepareToPlay can drop bookmarks
    // from an older recording.
    patternMemory.bookmark (recorder.writeCount.load(), recorder.generation());
}

//==============================================================================
// Message-thread work: the 33 ms timer ("dela" re-slicing, the preview's buffer, RULLEN) and the
// asynchronous update the audio thread triggers (mod wheel, MIDI BYGG BEAT, saving a RUNDGÅNG bar).
void GruskProcessor::timerCallback()
{
    const bool dela = values.splitBands();
    // Re-slicing only happens when the split-bands value changes, not on every tick.
    if (dela != delaSeen)
    {
        delaSeen = dela;
        slots.reslice();
    }
    libraryPreview.releaseFinished();
    rollTick();
}

void GruskProcessor::rollTick()
{
    RullenDriver::Settings s;
    s.amount = values.rullen();
    s.grooveLocked = values.grooveLocked();
    s.playing = publishedState.hostPlaying.load() || playSelf.load();
    s.positionQuarterNotes = publishedState.positionQuarterNotes.load();
    // The change count accumulates for the UI, and the last lane is only updated when a tick
    // changed something.
    if (const int changed = rullenDriver.tick (s, patternMemory, slots, random); changed > 0)
    {
        publishedState.rollChanges += changed;
        publishedState.rollLastLane = rullenDriver.lastLaneChanged();
    }
}

void GruskProcessor::handleAsyncUpdate()
{
    const float wheel = midi.takeModWheel();
    // A negative value means no mod-wheel value arrived since the last update.
    if (wheel >= 0.0f)
        setParameterPlain (gk::pid::xfade, wheel);

    if (midi.takeBuildRequest())
        buildBeat (false);

    if (rundgangCapture.state() == RundgangCapture::State::finished)
        saveRundgang();
}

juce::File GruskProcessor::rundgangFolder()
{
    return gk::musicFolder().getChildFile ("GRUSK").getChildFile ("Rundgang");
}

void GruskProcessor::saveRundgang()
{
    const auto saved = rundgangCapture.save (rundgangFolder());
    ++publishedState.uiVersion;
    // An empty File means the save failed; the error waits in message until takeMessage collects
    // it.
    if (saved.file == juce::File())
    {
        message = saved.error;
        return;
    }
    lastRundgang = saved.file;
    // The saved bar is loaded straight into slot 3.
    slots.loadFile (3, saved.file);
}

juce::String GruskProcessor::takeMessage()
{
    // The message is handed out once and cleared in the same step.
    return std::exchange (message, {});
}
