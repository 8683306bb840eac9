#pragma once

#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"
#include "engine/effects/FxTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// The object the host creates once per instance. It owns everything that outlives the editor
// window; the editor only reads published state and calls operations.
class GruskProcessor : public juce::AudioProcessor,
                       private juce::AsyncUpdater,
                       private juce::Timer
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
    const juce::String getProgramName (int) override { return {}; }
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
    // The 17 parameters of the FRIKTION page, knob undo and the friction/bus dice.
    static const juce::StringArray& friktionIds();

    juce::AudioProcessorValueTreeState parameters;

    // Writes a plain value through the host-notifying setter (see Parameters.h).
    bool setParameterPlain (const juce::String& id, float plainValue, bool withGesture = false);

    //==============================================================================
    // Pattern memory, guarded by patternLock (writers on the message thread only).
    juce::SpinLock patternLock;
    gk::Pattern livePattern;
    std::array<gk::Pattern, 8> banks;
    int bankSel = 0;
    int chainLen = 0;
    int chainBars = 1;
    int banksVersion = 0;
    std::array<int, 16> chain {};
    bool chainOn = false;

    std::deque<gk::Pattern> undoStack;
    static constexpr size_t kMaxUndo = 20;

    // A knob snapshot lists the parameters one randomising action changed, with their
    // normalised values from before it.
    using KnobSnapshot = std::vector<std::pair<juce::String, float>>;
    std::vector<KnobSnapshot> knobUndo;
    static constexpr size_t kMaxKnobUndo = 20;

    //==============================================================================
    // Pattern memory operations (message thread).
    void pushUndoLocked();                // caller holds patternLock
    void undo();
    void undoKnobs();
    void pushKnobSnapshot (KnobSnapshot snapshot);
    void selectBank (int b);
    void clearBank (int b);
    void copyBankTo (int target);
    void setChain (const juce::String& text);
    void setChainBars (int n);
    void setChainOn (bool on);
    juce::String getChain();
    gk::Pattern copyLivePattern();

    // Runs fn on the live pattern under the lock with the one edit discipline:
    // lock, optional undo push, change, patternVersion, unlock, uiVersion.
    template <typename Fn>
    void editLivePattern (bool pushUndo, Fn&& fn)
    {
        {
            const juce::SpinLock::ScopedLockType lock (patternLock);
            if (pushUndo)
                pushUndoLocked();
            fn (livePattern);
            ++patternVersion;
        }
        ++uiVersion;
    }

    // Scenes: twelve WONKY amounts then "kaos", plain values; each word atomic.
    static constexpr int kSceneValues = gk::kNumEffects + 1;
    std::array<std::array<std::atomic<float>, kSceneValues>, 2> scenes {};
    std::array<std::atomic<bool>, 2> sceneStored {};
    void storeScene (int s);
    void clearScene (int s);

    // Bookmarks tie a pattern to a moment of the GULD recording.
    struct Bookmark
    {
        gk::Pattern pattern;
        uint64_t position = 0;
        bool valid = false;
    };
    std::array<Bookmark, 16> bookmarks {};
    int bookmarkNext = 0;
    void bookmark();
    void recall (int i);
    uint64_t recorderWriteCount() const noexcept;

    // Published loop pointers, guarded by loopsLock.
    juce::SpinLock loopsLock;
    std::array<const gk::LoopData*, 4> publishedLoops {};

    //==============================================================================
    // Published state (atomics) for the editor.
    std::atomic<int> uiVersion { 0 };
    std::atomic<int> patternVersion { 0 };
    std::atomic<bool> playingNow { false };
    std::atomic<double> ppqNow { 0.0 };
    std::atomic<double> bpmNow { 128.0 };
    std::atomic<int64_t> blockCounter { 0 };
    std::atomic<int> midiEventCount { 0 };
    std::atomic<int> rundgangState { 0 };
    juce::String rundgangError;

    std::atomic<int> heldUi { 0 }, heldMidi { 0 }, latched { 0 };
    std::atomic<bool> fillMidi { false }, fillUi { false }, playSelf { false };
    std::atomic<int> auditionRequest { 0 };
    std::atomic<bool> buildRequested { false };
    std::atomic<float> modWheel { -1.0f };

    std::atomic<float> outputPeak { 0.0f };
    std::array<std::atomic<float>, gk::kNumEffects> effectLevels {};

    static constexpr int kInUseSlots = 20;
    std::array<std::atomic<const gk::LoopData*>, kInUseSlots> inUseTable {};

    //==============================================================================
    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getPreparedCapacity() const noexcept { return maxBlock2; }

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void cacheParameterPointers();
    void applyConstructionValues();

    //==============================================================================
    juce::AudioFormatManager formatManager;
    juce::ThreadPool pool { 1 };
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    // Raw value pointers, looked up once so the audio thread never searches by name.
    std::array<std::atomic<float>*, gk::kNumEffects> fxAmountRaw {};
    std::atomic<float>* kaosRaw = nullptr;
    std::atomic<float>* xfadeRaw = nullptr;
    std::atomic<float>* limRaw = nullptr;
    std::atomic<float>* bandRaw = nullptr;
    std::array<std::atomic<float>*, 12> grooveRaw {};
    std::array<std::atomic<float>*, 17> friktionRaw {};

    // Audio-thread state, sized in prepareToPlay.
    double sampleRate = 48000.0;
    int maxBlock2 = 8192;
    int preparedChannels = 0;
    std::vector<float> scratch;
    juce::AudioBuffer<float> captureBuffer;
    std::array<std::vector<float>, gk::kNumEffects> forces;
    std::array<float*, gk::kNumEffects> forcePtrs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GruskProcessor)
};
