#pragma once

#include "capture/GuldRecorder.h"
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"
#include "engine/patterns/KnobDice.h"
#include "engine/player/Player.h"
#include "library/Library.h"
#include "plugin/ForceChannels.h"
#include "plugin/HostTransport.h"
#include "plugin/KnobUndo.h"
#include "plugin/LibraryPreview.h"
#include "plugin/LoopSlots.h"
#include "plugin/MessageThreadHold.h"
#include "plugin/MidiControl.h"
#include "plugin/ParameterValues.h"
#include "plugin/PatternMemory.h"
#include "plugin/PerformanceButtons.h"
#include "plugin/PublishedState.h"
#include "plugin/RullenDriver.h"
#include "plugin/RundgangCapture.h"
#include "plugin/Scenes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// The object the host creates once per instance: the owner of the parts that outlive the editor
// window, and the operations the editor calls. The editor only reads published state and calls
// operations; the parts do the work.
class GruskProcessor : private MessageThreadHold,
                       public juce::AudioProcessor,
                       private juce::AsyncUpdater,
                       private juce::Timer,
                       private LoopSlots::Listener
{
public:
    GruskProcessor();
    ~GruskProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "GRUSK"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return std::numeric_limits<double>::infinity(); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program has a name, so hosts that list presets show no nameless entry.
    const juce::String getProgramName (int) override { return "GRUSK"; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maxBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int size) override;

    //==============================================================================
    // Shared services.
    juce::AudioProcessorValueTreeState parameters;
    kv::GuldRecorder recorder;                        // the always-on recorder of the output (GULD)
    juce::SharedResourcePointer<gk::Library> library; // one per process

    // The parts, for the editor to read and tests to drive through their operations.
    const PublishedState& published() const noexcept { return publishedState; }
    PatternMemory& patterns() noexcept { return patternMemory; }
    const PatternMemory& patterns() const noexcept { return patternMemory; }
    LoopSlots& loopSlots() noexcept { return slots; }
    const LoopSlots& loopSlots() const noexcept { return slots; }
    Scenes& scenes() noexcept { return sceneMemory; }
    PerformanceButtons& performance() noexcept { return buttons; }
    RundgangCapture& rundgang() noexcept { return rundgangCapture; }
    const KnobUndo& knobHistory() const noexcept { return knobUndo; }
    const RullenDriver& rullen() const noexcept { return rullenDriver; }
    const MidiControl& midiControl() const noexcept { return midi; }

    //==============================================================================
    // Parameters written from code go through the host-notifying setter (plain values).
    bool setParameterPlain (const juce::String& id, float plainValue, bool withGesture = false);
    static const juce::StringArray& friktionIds();

    // Beat building and pattern operations (message thread). Each is undoable.
    void buildBeat (bool kors);
    void applyEuclid (int lane, int hits, int rotation, int lengthOverride);
    void rotateLane (int lane, int dir);
    void randomiseLane (int lane);
    void randomiseSection (gk::KnobSection section); // knob dice; undone by undoKnobs
    void dicePocket();
    void applyRecipe (int index);
    int lastRecipe() const noexcept { return lastRecipeApplied.load(); }

    // The live pattern: a copy, and an edit under the pattern discipline.
    gk::Pattern copyLivePattern() const { return patternMemory.live(); }
    template <typename Fn> void editLivePattern (bool pushUndo, Fn&& fn) { patternMemory.edit (pushUndo, fn); }

    // Undo, banks, chain, scenes, bookmarks.
    void undo() { patternMemory.undo(); }
    void undoKnobs();
    void selectBank (int b) { patternMemory.selectBank (b); }
    void clearBank (int b) { patternMemory.clearBank (b); }
    void copyBankTo (int b) { patternMemory.copyBankTo (b); }
    void setChain (const juce::String& text) { patternMemory.setChain (text); }
    void setChainBars (int bars) { patternMemory.setChainBars (bars); }
    void setChainOn (bool on) { patternMemory.setChainOn (on); }
    juce::String getChain() const { return patternMemory.chain(); }
    void storeScene (int scene);
    void clearScene (int scene);
    void bookmark();
    void recall (int index) { patternMemory.recall (index); }

    // Loop slots.
    using SlotInfo = LoopSlots::SlotInfo;
    static constexpr int kNumSlots = LoopSlots::kSlots;
    SlotInfo getSlot (int slot) const { return slots.info (slot); }
    void loadFile (int slot, const juce::File& file) { slots.loadFile (slot, file); }
    void loadFolder (int slot, const juce::File& folder) { slots.loadFolder (slot, folder); }
    void stepFolder (int slot, int delta) { slots.stepFolder (slot, delta); }
    void clearSlot (int slot) { slots.clearSlot (slot); }
    void setSlotUse (int slot, bool use) { slots.setUse (slot, use); }
    void reslice() { slots.reslice(); }
    void install (int slot, gk::LoopPtr loop) { slots.install (slot, std::move (loop)); }

    // SLUMPA KIT: four loops from the library that fit the tempo; the number of picked files found
    // (0 when nothing changed). The beat is built when the last of them arrives.
    int loadKit();
    // HÄMTA TROMB: the last bars the sibling plugin played, loaded into `slot`; the status text.
    juce::String fetchTromb (int slot);

    // Library preview and slice audition.
    void preview (const juce::File& file) { libraryPreview.start (file, sampleRate); }
    void stopPreview() noexcept { libraryPreview.stop(); }
    bool previewing() const noexcept { return libraryPreview.isPlaying(); }
    void audition (int slot, int slice) noexcept;

    // SPELA: the own clock plays while the host is stopped.
    void setPlaySelf (bool on) noexcept { playSelf = on; }
    bool playingSelf() const noexcept { return playSelf.load(); }

    // RUNDGÅNG.
    void clickRundgang() noexcept { rundgangCapture.click(); }
    static juce::File rundgangFolder();
    juce::File lastRundgangFile() const { return lastRundgang; }
    // A message for the user (a failed save), taken once; empty when none.
    juce::String takeMessage();

    // One RULLEN check (the timer runs it every tick).
    void rollTick();

    // The generator behind every random pattern operation; seeded randomly, fixed by tests.
    void seedRandom (juce::int64 seed) { random.setSeed (seed); }

    // The force channels of the last block (for tests and meters).
    const float* forceChannel (int effect) const noexcept { return forces.channel (effect); }
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getPreparedCapacity() const noexcept { return capacity; }
    int pendingJobs() const { return pool.getNumJobs(); }

private:
    // LoopSlots::Listener
    void loopInstalled (int slot, const gk::LoopData& loop) override;
    void slotCleared (int slot) override;
    void kitArrived (int loopsLoaded) override;
    float sensitivity() const override { return values.sensitivity(); }
    bool splitBands() const override { return values.splitBands(); }

    void timerCallback() override;
    void handleAsyncUpdate() override;

    void fillStartLoops();
    void applyConstructionValues();
    void saveRundgang();
    void writeState (juce::MemoryBlock& dest);
    void readState (const void* data, int size);

    // The audio callback's stages, in order.
    void renderVoices (juce::AudioBuffer<float>& buffer, float* left, float* right, int n, const BlockTime& time,
                       const gk::Pattern& pattern, juce::MidiBuffer& midiOut) noexcept;
    void renderEffects (float* left, float* right, int n, const BlockTime& time) noexcept;
    void renderOutput (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void recordAndCapture (const juce::AudioBuffer<float>& buffer, int n, const BlockTime& time,
                           const juce::MidiBuffer& midiOut) noexcept;
    void publishAfterBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    //==============================================================================
    PublishedState publishedState;
    ParameterValues values{ parameters };
    juce::ThreadPool pool{ 1 }; // the loading worker, for loops and previews in submission order
    PatternMemory patternMemory{ publishedState };
    PatternMemory::AudioSide audioPatterns{ patternMemory };
    LoopSlots slots{ pool, publishedState, *this };
    LibraryPreview libraryPreview{ pool };
    Scenes sceneMemory;
    KnobUndo knobUndo;
    RullenDriver rullenDriver;
    PerformanceButtons buttons;
    MidiControl midi;
    RundgangCapture rundgangCapture;
    juce::Random random;
    std::atomic<int> lastRecipeApplied{ -1 };
    std::atomic<bool> playSelf{ false };
    std::atomic<int> auditionRequest{ 0 }; // slot << 16 | (slice + 1); 0 = none
    juce::String message;                  // for the user, message thread only
    juce::File lastRundgang;
    bool delaSeen = false;

    // SLUMPA KIT's way back when none of its loops arrives.
    gk::Pattern kitPrevious;

    // Audio thread.
    HostTransport transport;
    std::array<const gk::LoopData*, kNumSlots> audioLoops{};
    gk::Player player;
    gk::Mangler mangler;
    gk::MasterBus bus;
    ForceChannels forces;
    double sampleRate = 48000.0;
    int capacity = 8192;        // the longest block processed: twice the host's, at least 8192
    std::vector<float> scratch; // the right channel rendered for a mono output

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GruskProcessor)
};
