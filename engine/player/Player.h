#pragma once

#include "engine/loops/LoopData.h"
#include "engine/patterns/Pattern.h"
#include "engine/player/Groove.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace gk
{
// Turns a pattern into sound: schedules the steps that fall into each audio block with
// sample-exact offsets, bends them with groove and friction, plays the chosen slices on 16
// voices, feeds the lane echo and the effect-force channels and sends one MIDI note per hit.
//
// Audio thread only. process() and trigger() never allocate, lock or make system calls: every
// buffer is sized in prepare(), and all scheduling randomness is a stateless hash of seed, lane
// and step.
class Player
{
public:
    static constexpr int kVoices = 16;
    static constexpr int kMaxPending = 256;
    static constexpr int kMidiNoteBase = 36; // note of lane 0; lane i sends 36 + i on channel 1
    static constexpr int kRingSize = 16;

    // Most MIDI events one process() call adds: a note-off and a note-on per triggered hit and
    // the end-of-block and stop note-offs. Whoever passes a MidiBuffer must have called
    // ensureSize (kMidiBytesPerBlock) on it (beyond its current contents) so adding never allocates;
    // events past this budget are dropped rather than grow the buffer.
    static constexpr int kMaxMidiEventsPerBlock = 2 * kMaxPending + 2 * kNumLanes;
    static constexpr int kMidiBytesPerBlock = kMaxMidiEventsPerBlock * 12;

    // One queued hit.
    struct Pending
    {
        int offset = 0; // samples from the start of the current block; may lie beyond it
        int lane = 0;
        const LoopData* loop = nullptr;
        int slice = 0;
        float amp = 0.0f; // velocity clamped to 0.05..1, times the lane's gain
        int pitch = 0;
        bool reverse = false;
        float lengthScale = 1.0f;
        int cutAfter = 0;      // > 0: stop after this many output samples (sub-hit spacing)
        bool sounding = false; // counts, sends MIDI, ducks; false for ghosts and previews
        float start = 0.0f;    // 0..0.9 of the slice
        int fx[2]{ -1, -1 };
        float fxAmount[2]{ 0.0f, 0.0f };
        int holdSamples = 0;
        int smearSamples = 0;
        int tailSamples = 0;
        float dull = 0.0f;
        bool decidedAhead = false; // its step lies beyond the block that decided it (set by the player)
    };

    // What the editor draws, published after every block. Seven arrays of six ints, lane 0..5:
    //   step        - the step position p the lane last scheduled (0..length-1), -1 before the first
    //   hits        - count of sounding hits (wraps)
    //   dragMicros  - friction delay of the latest hit in microseconds (0..80000)
    //   duckPermille- the lane's interlock duck envelope, 0..1000
    //   dwells      - count of dwell/burst replacements
    //   postBursts  - count of post-burst rolls
    //   moves       - count of interlock collision moves
    struct LaneMeters
    {
        std::array<int, kNumLanes> step{}, hits{}, dragMicros{}, duckPermille{}, dwells{}, postBursts{}, moves{};
    };

    Player();

    // Sizes every buffer, silences all voices and resets the scheduling state. Message thread.
    void prepare (double sampleRate, int maxBlockSize);

    // Renders one block. left/right are cleared and filled (a null channel is rendered into a
    // scratch buffer). fxForces: 12 channels of at least numSamples floats, or null; each receives -1
    // (no force) or the amount of a step's effect lock. A block longer than the prepared size is
    // rendered in prepared-size pieces.
    void process (float* left, float* right, int numSamples, const std::array<const LoopData*, 4>& loops,
                  const Pattern& pattern, double ppq, double ppqPerSample, bool playing, float swing,
                  const GrooveKnobs& groove, juce::MidiBuffer* midiOut, bool fill, float* const* fxForces,
                  const FriktionKnobs& friktion) noexcept;

    // Starts a voice for a hit now. Called by process at each hit's offset, and by the audio
    // callback for a slice preview before process.
    void trigger (const Pending& hit, int offset) noexcept;

    // Whether the KICK lane has a playable step at a position (ignores mute, conditions, drift, ettan).
    static bool kickOnAt (const Pattern& pattern, double ppq, bool exact) noexcept;

    const LaneMeters& meters() const noexcept { return laneMeters; }
    // The loop a voice is reading, or null when it is silent (for the retired-loop bookkeeping).
    const LoopData* voiceLoop (int voice) const noexcept;
    int activeVoices() const noexcept;
    int pendingCount() const noexcept { return numPending; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Voice
    {
        bool active = false;
        const LoopData* loop = nullptr;
        int lane = 0;
        int startSample = 0;
        int length = 0;
        int band = 0;
        double position = 0.0;
        double rate = 1.0;
        float amp = 0.0f;
        bool reverse = false;
        int age = 0;
        int chokeRemain = 0, chokeTotal = 0;
        float filter = 0.5f, drive = 0.0f, echo = 0.0f;
        float filterS1[2]{}, filterS2[2]{};
        float filterDesignedFor = -1.0f; // the filter setting filterA was designed for
        float filterA[3]{};
        int tailFade = 0;
        float dull = 0.0f;
        float dullState[2]{};
        float duck = 0.0f;
        float maskS1[2]{}, maskS2[2]{};
        const float* src[2]{ nullptr, nullptr };
        int srcLength = 0;
    };

    // What deciding a step reads and changes; taken back when a step decided ahead is withdrawn.
    struct LaneSchedule
    {
        std::int64_t lastScheduled = 0;
        double lastHitTime = 0.0; // output samples
        std::uint32_t pickPointer = 0;
        const LoopData* lastLoop = nullptr;
        int lastSlice = -1;
        bool postBurst = false;
        std::int64_t lastHitStep = 0;
        int run = 0;
        double ring[kRingSize]{};
        int ringWrite = 0;
    };

    // The meters a step's decision moves.
    struct LaneDecisionMeters
    {
        int step = -1, dragMicros = 0, dwells = 0, postBursts = 0, moves = 0;
    };

    // A lane's step decided ahead of the block its grid time falls in (groove DNA pulls hits early):
    // it holds until that block plays the same pattern or one of its hits sounds; a jump, a stop or
    // another pattern withdraws it, and the step is decided again.
    struct AheadDecision
    {
        bool open = false;
        double gridPpq = 0.0;
        LaneSchedule before{};
        LaneDecisionMeters metersBefore{};
    };

    struct LaneState : LaneSchedule
    {
        int noteOffAt = -1;
        float duckEnv = 0.0f;
        float duckFreq = 110.0f;
        // masking band-pass coefficients for duckFreq
        float maskFreqCached = -1.0f;
        float maskA1 = 0.0f, maskA2 = 0.0f, maskA3 = 0.0f;
    };

    struct StepContext; // per-block values shared by the lane schedulers

    void processPiece (float* left, float* right, int numSamples, const std::array<const LoopData*, 4>& loops,
                       const Pattern& pattern, double ppq, double ppqPerSample, bool playing, float swing,
                       const GrooveKnobs& groove, bool fill, float* const* fxForces, int pieceOffset) noexcept;
    void resetForJump() noexcept;
    bool anyAhead() const noexcept;
    void settleAhead (const Pattern& pat, double endPpq, bool withdrawAll) noexcept;
    void withdrawAhead (int lane) noexcept;
    void keepAhead (int lane) noexcept;
    void scheduleLane (int lane, StepContext& ctx) noexcept;
    void scheduleStep (int lane, std::int64_t k, StepContext& ctx) noexcept;
    void queue (const Pending& p) noexcept;
    bool forcedSlice (int lane, StepContext& ctx, int& loopIndex, int& slice) noexcept;

    void render (float* left, float* right, int numSamples, float* const* fxForces) noexcept;
    void renderVoice (Voice& v, float* outL, float* outR, float* sendL, float* sendR, int n) noexcept;
    void runEcho (float* left, float* right, int numSamples, double ppqPerSample) noexcept;
    void startFade (Voice& v, int samples) noexcept;
    void updateMaskCoefficients (LaneState& ls) noexcept;

    void midiNote (int status, int note, int velocity, int offset) noexcept;

    double sampleRate = 0.0;
    int maxBlock = 0;

    std::array<Voice, kVoices> voices{};
    std::array<Pending, kMaxPending> pending{};
    int numPending = 0;
    std::array<LaneState, kNumLanes> lanes{};
    LaneMeters laneMeters{};
    std::array<AheadDecision, kNumLanes> ahead{};
    Pattern aheadPattern{}; // the pattern every open ahead decision was made with
    bool decidingAhead = false;

    double prevEnd = -1.0e9;
    std::int64_t sampleCounter = 0;
    float pumpEnv = 0.0f, pumpDecay = 0.0f, pumpKnob = 0.0f;
    bool fillFlag = false;
    FriktionKnobs friktion{};
    std::uint32_t tailCutRng = 0x2545f491u;

    // Valid only during process().
    const Pattern* pattern = nullptr;
    juce::MidiBuffer* midi = nullptr;
    int midiBase = 0;
    int midiBudget = 0;

    std::array<float, kNumFx> fxForce{};
    std::array<int, kNumFx> fxHold{};

    // Lane echo
    std::vector<float> echoLineL, echoLineR, sendL, sendR, scratchL, scratchR;
    int echoWrite = 0;
    double echoDelay = -1.0;
    float echoLpL = 0.0f, echoLpR = 0.0f;
    int echoQuiet = 0; // consecutive samples the echo has been silent
    bool echoAwake = false;
    bool sendUsed = false;

    // Constants derived from the sample rate
    float dullCoeff = 0.0f, echoLpCoeff = 0.0f, duckSmoothCoeff = 0.0f;
    float segSmooth = 0.0f, segDuckDecay = 0.0f; // per render segment
};
} // namespace gk
