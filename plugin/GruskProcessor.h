#pragma once

#include "capture/GuldRecorder.h"
#include "engine/effects/FxTable.h"
#include "engine/effects/Mangler.h"
#include "engine/effects/MasterBus.h"
#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"
#include "engine/player/GrooveDna.h"
#include "engine/player/Player.h"
#include "library/Library.h"
#include "plugin/MessageThreadHold.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// The object the host creates once per instance. It owns everything that outlives the editor
// window; the editor only reads published state and calls operations.
class GruskProcessor : private MessageThreadHold,
                       public juce::AudioProcessor,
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

    // The always-on recorder of the instrument's own output (GULD).
    kv::GuldRecorder recorder;

    // One sound library per process, shared by every instance.
    juce::SharedResourcePointer<gk::Library> library;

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
    std::array<int, 16> chain{};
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
    void pushUndoLocked(); // caller holds patternLock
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
    template <typename Fn> void editLivePattern (bool pushUndo, Fn&& fn)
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
    std::array<std::array<std::atomic<float>, kSceneValues>, 2> scenes{};
    std::array<std::atomic<bool>, 2> sceneStored{};
    void storeScene (int s);
    void clearScene (int s);

    // Bookmarks tie a pattern to a moment of the GULD recording.
    struct Bookmark
    {
        gk::Pattern pattern;
        uint64_t position = 0;
        bool valid = false;
    };
    std::array<Bookmark, 16> bookmarks{};
    int bookmarkNext = 0;
    void bookmark();
    void recall (int i);
    uint64_t recorderWriteCount() const noexcept;

    //==============================================================================
    // Beat building and pattern operations (message thread).
    void buildBeat (bool kors);
    void applyEuclid (int lane, int hits, int rotation, int lengthOverride);
    void rotateLane (int lane, int dir);
    void randomiseLane (int lane);
    void randomiseSection (int section); // 0 GROOVE, 1 KNASIGT, 2 BUSS, 3 FRIKTION
    void dicePocket();
    void applyRecipe (int index);
    std::atomic<int> lastRecipe{ -1 };

    // One RULLEN check (the timer runs it every tick): mutates a few lanes once per bar while playing.
    void rollTick();

    // Earlier versions of each lane as RULLEN changed them, oldest first.
    std::array<std::deque<gk::Lane>, gk::kNumLanes> laneHistory;

    // The generator behind every random pattern operation. Seeded randomly; tests seed it.
    juce::Random random;

    // Published loop pointers, guarded by loopsLock.
    juce::SpinLock loopsLock;
    std::array<const gk::LoopData*, 4> publishedLoops{};

    //==============================================================================
    // Loop slots (message thread). A slot keeps its loop until a newer one is installed.
    struct Slot
    {
        gk::LoopPtr loop;
        juce::Array<juce::File> files;
        juce::String folder;
        int index = -1;
        bool use = true;
        int ticket = 0;
        juce::String pendingName;
        juce::String restorePath; // file being reloaded from a saved state, until it arrives
    };

    struct SlotInfo
    {
        gk::LoopPtr loop;
        juce::String name;
        int index = 0;
        int count = 1;
        bool use = true;
        bool loading = false;
    };

    static constexpr int kNumSlots = 4;

    // How install treats the live pattern: a normal install remaps it (or builds a first beat);
    // a restored project keeps the pattern it was saved with.
    enum class InstallMode
    {
        normal,
        keepPattern
    };

    void startLoad (int slot, const juce::File& file, InstallMode mode = InstallMode::normal);
    void loadFile (int slot, const juce::File& file);
    void loadFolder (int slot, const juce::File& folder);
    void scanFolder (int slot, const juce::File& folder, const juce::File& select);
    void stepFolder (int slot, int delta);
    void install (int slot, gk::LoopPtr loop, InstallMode mode = InstallMode::normal);
    void clearSlot (int slot);
    SlotInfo getSlot (int slot) const;
    void setSlotUse (int slot, bool use);
    void reslice();
    void preview (const juce::File& file);

    // SLUMPA KIT: four loops from the library that fit the tempo; the number of picked files found
    // (0 when nothing changed). The beat is built when the last of them arrives.
    int loadKit();

    // HÄMTA TROMB: the last bars the sibling plugin played, loaded into `slot`; the status text.
    juce::String fetchTromb (int slot, float unused = 0.0f);
    void stopPreview() noexcept { previewStop = true; }

    // The slots' loops and use flags as the engine's candidate functions take them.
    std::array<const gk::LoopData*, 4> slotLoops() const;
    std::array<bool, 4> slotUse() const;

    // Background jobs queued or running (loads and previews).
    int pendingJobs() const { return pool.getNumJobs(); }

    // Number of loops retired from slots and not yet freed.
    size_t numRetired() const noexcept { return retired.size(); }

    std::atomic<bool> previewing{ false };

    //==============================================================================
    // Published state (atomics) for the editor.
    std::atomic<int> uiVersion{ 0 };
    std::atomic<int> patternVersion{ 0 };
    std::atomic<bool> playingNow{ false };
    std::atomic<double> ppqNow{ 0.0 };
    std::atomic<double> bpmNow{ 128.0 };
    std::atomic<int64_t> blockCounter{ 0 };
    std::atomic<int> midiEventCount{ 0 };
    std::atomic<int> rundgangState{ 0 };
    juce::String rundgangError;
    juce::File lastRundgangFile;
    // The RUNDGÅNG button: idle arms, armed or capturing cancels; a bar waiting to be saved is left alone.
    void clickRundgang() noexcept;
    static juce::File rundgangFolder();

    std::atomic<int> rollCount{ 0 };
    std::atomic<int> rollLane{ -1 };

    std::atomic<int> heldUi{ 0 }, heldMidi{ 0 }, latched{ 0 };
    std::atomic<bool> fillMidi{ false }, fillUi{ false }, playSelf{ false };
    std::atomic<int> auditionRequest{ 0 };
    std::atomic<bool> buildRequested{ false };
    std::atomic<float> modWheel{ -1.0f };

    std::atomic<float> outputPeak{ 0.0f };
    std::array<std::atomic<float>, gk::kNumEffects> effectLevels{};
    std::atomic<float> glueEnvelope{ 0.0f };
    std::atomic<float> glueReduction{ 0.0f };
    std::atomic<int> voiceCount{ 0 };
    std::atomic<int> playingBankNow{ 0 };
    std::atomic<int> chainPositionNow{ -1 };
    // Per lane, the player's published arrays (see gk::Player::LaneMeters): step, hits, drag,
    // duck, dwells, post-bursts, moves.
    static constexpr int kLaneArrays = 7;
    std::array<std::array<std::atomic<int>, gk::kNumLanes>, kLaneArrays> laneArrays{};

    static constexpr int kInUseSlots = 20;
    std::array<std::atomic<const gk::LoopData*>, kInUseSlots> inUseTable{};

    //==============================================================================
    // The output level and soft clip: gain 0.8 at 0 dB, samples above 0.8 bend towards 1.
    static float outputGain (float outDb) noexcept;
    static void applyOutputStage (float* x, int n, float gain) noexcept;

    // The per-effect force channels of the last block (for tests and meters).
    const float* forceChannel (int effect) const noexcept { return forcePtrs[(size_t) effect]; }

    double getPreparedSampleRate() const noexcept { return sampleRate; }
    int getPreparedCapacity() const noexcept { return maxBlock2; }

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void cacheParameterPointers();
    void applyConstructionValues();

    void publishLoops();
    void pruneRetired();
    void onLoadFinished (int slot, int ticket, gk::LoopPtr result, InstallMode mode);
    void restoreSlotLoop (int slot, const juce::String& path);
    void emptySlot (int slot); // folder and use flag stay
    void writeState (juce::MemoryBlock& dest);
    void readState (const void* data, int size);
    static std::unique_ptr<juce::XmlElement> stateXml (const void* data, int size);
    void fillStartLoops();

    void saveRundgang();

    bool delaSeen = false;
    double lastRollBar = -1.0;

    // RUNDGÅNG capture, written by the audio thread in state 2 and read here in state 3.
    int captureLength = 0;
    int capturePos = 0;
    double captureBpm = 120.0;
    double captureRate = 48000.0;

    std::array<Slot, kNumSlots> slots;
    std::vector<std::pair<gk::LoopPtr, double>> retired;
    // SLUMPA KIT in flight: the ticket of each slot's kit load (0 when none), how many arrived, and
    // the pattern to give back when none does.
    std::array<int, kNumSlots> kitTickets{};
    int kitLoaded = 0;
    gk::Pattern kitPrevious;
    bool kitOutstanding() const noexcept;
    void finishKitLoad (int slot, bool loaded);
    int supersedeLoad (int slot); // a newer load or a clear replaces whatever is loading into the slot

    // Library preview hand-over. previewHold keeps the buffer alive on the message thread so the
    // audio thread, which only drops its own reference, never frees it.
    juce::SpinLock previewLock;
    std::shared_ptr<juce::AudioBuffer<float>> previewBuffer;
    std::shared_ptr<juce::AudioBuffer<float>> previewHold;
    double previewPos = 0.0;
    double previewStep = 1.0;
    std::atomic<bool> previewStop{ false };
    int previewTicket = 0;

    //==============================================================================
    juce::AudioFormatManager formatManager;
    juce::ThreadPool pool{ 1 };
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    // Raw value pointers, looked up once so the audio thread never searches by name.
    std::array<std::atomic<float>*, gk::kNumEffects> fxAmountRaw{};
    std::atomic<float>* kaosRaw = nullptr;
    std::atomic<float>* xfadeRaw = nullptr;
    std::atomic<float>* limRaw = nullptr;
    std::atomic<float>* bandRaw = nullptr;
    std::atomic<float>* svangRaw = nullptr;
    std::atomic<float>* outRaw = nullptr;
    std::array<std::atomic<float>*, 12> grooveRaw{};
    std::array<std::atomic<float>*, 17> friktionRaw{};

    // Audio-thread state, sized in prepareToPlay.
    struct AudioChain
    {
        int bankSel = 0, chainLen = 0, chainBars = 1, banksVersion = -1;
        std::array<int, 16> chain{};
        bool chainOn = false;
    };

    void readMidi (juce::MidiBuffer& midi) noexcept;
    void applyPerformanceButtons (int n, double ppq, double ppqPerSample, bool playing) noexcept;
    void mixPreview (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void captureRundgang (const float* left, const float* right, int n, double ppq, double ppqPerSample, double bpm,
                          bool playing, bool clear) noexcept;
    void publishAfterBlock (const juce::AudioBuffer<float>& buffer, int n) noexcept;

    gk::Player player;
    gk::Mangler mangler;
    gk::MasterBus bus;
    std::array<const gk::LoopData*, 4> audioLoops{};
    gk::Pattern audioPattern;
    int audioPatternVersion = -1;
    std::array<gk::Pattern, 8> audioBanks;
    AudioChain audioChain;
    int playingBank = 0;
    double ownPpq = 0.0;
    double lastHostPpq = -1.0;
    bool ownRunning = false;
    // LV2 hosts send their position only when it changes; between reports the host's transport is
    // taken to continue from the last one.
    bool hostSeen = false;
    bool hostPlayingLast = false;
    double hostBpmLast = 128.0;
    std::array<double, 8> releaseAt{};
    std::array<std::array<float, 48>, kv::kDnaSelectable> dnaCopy{};

    double sampleRate = 48000.0;
    int maxBlock2 = 8192;
    int preparedChannels = 0;
    std::vector<float> scratch;
    juce::AudioBuffer<float> captureBuffer;
    std::array<std::vector<float>, gk::kNumEffects> forces;
    std::array<float*, gk::kNumEffects> forcePtrs{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GruskProcessor)
};
