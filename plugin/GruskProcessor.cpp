#include "plugin/GruskProcessor.h"

#include "plugin/GruskEditor.h"
#include "plugin/Parameters.h"

#include "engine/patterns/StartKits.h"

namespace
{
const char* const kGrooveIds[]{ "drift", "ratchet", "fyll",   "mutera", "accent", "pump",
                                "seed",  "ettan",   "dejavu", "rulle",  "dna",    "dnamangd" };
} // namespace

GruskProcessor::GruskProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "GRUSK", gk::params::createLayout())
{
    random.setSeedRandomly();
    // Reference renders and tests fix every generator through GRUSK_SEED; a producer never sets it.
    if (const auto seed = juce::SystemStats::getEnvironmentVariable ("GRUSK_SEED", {}); seed.isNotEmpty())
    {
        random.setSeed (seed.getLargeIntValue());
        mangler.setSeed (seed.getLargeIntValue() + 1);
    }
    formatManager.registerBasicFormats();
    cacheParameterPointers();
    for (int i = 0; i < kv::kDnaSelectable; ++i)
        std::copy (std::begin (kv::dnaTable[i].values), std::end (kv::dnaTable[i].values), dnaCopy[(size_t) i].begin());
    fillStartLoops();
    startTimer (33);
    letGo();
}

void GruskProcessor::fillStartLoops()
{
    const float sens = parameters.getRawParameterValue ("sens")->load();
    const bool split = parameters.getRawParameterValue ("dela")->load() > 0.5f;

    bool filled = false;
    for (int i = 0; i < kNumSlots; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.loop == nullptr)
            if (auto loop = gk::start::make (i, sens, split))
            {
                slot.loop = std::move (loop);
                slot.use = true;
                filled = true;
            }
    }
    if (!filled)
        return;

    publishLoops();
    buildBeat (false);
    {
        // A polyrhythm from the start.
        static constexpr int lengths[gk::kNumLanes]{ 16, 16, 15, 13, 11, 13 };
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (int m = 0; m < gk::kNumLanes; ++m)
            if (livePattern.lanes[m].rate == 0)
                livePattern.lanes[m].length = lengths[m];
        ++patternVersion;
    }
    undoStack.clear(); // the first beat cannot be undone
    applyConstructionValues();
    ++uiVersion;
}

GruskProcessor::~GruskProcessor()
{
    hold();
    stopTimer();
    aliveToken.reset(); // late background results see an expired token and are dropped
    cancelPendingUpdate();

    // Nothing of ours runs on the message thread any more, so it may carry on while a decode finishes.
    letGo();
    pool.removeAllJobs (true, 4000);

    // Members die with the message thread held (JUCE's own timers among them).
    hold();
}

//==============================================================================
const juce::StringArray& GruskProcessor::friktionIds()
{
    static const juce::StringArray ids{ "drag1",  "drag2",     "drag3", "drag4",  "drag5",    "troghet",
                                        "jitter", "interlock", "dwell", "turing", "svans",    "gfilter",
                                        "greso",  "gform",     "genv",  "gtejp",  "lasgroove" };
    return ids;
}

bool GruskProcessor::setParameterPlain (const juce::String& id, float plainValue, bool withGesture)
{
    return gk::params::setPlain (parameters, id, plainValue, withGesture);
}

void GruskProcessor::cacheParameterPointers()
{
    for (int k = 0; k < gk::kNumEffects; ++k)
        fxAmountRaw[(size_t) k] = parameters.getRawParameterValue (gk::fxId (k));
    kaosRaw = parameters.getRawParameterValue ("kaos");
    xfadeRaw = parameters.getRawParameterValue ("xfade");
    limRaw = parameters.getRawParameterValue ("lim");
    bandRaw = parameters.getRawParameterValue ("band");
    svangRaw = parameters.getRawParameterValue ("svang");
    outRaw = parameters.getRawParameterValue ("out");
    for (size_t i = 0; i < grooveRaw.size(); ++i)
        grooveRaw[i] = parameters.getRawParameterValue (kGrooveIds[i]);
    const auto& fIds = friktionIds();
    for (size_t i = 0; i < friktionRaw.size(); ++i)
        friktionRaw[i] = parameters.getRawParameterValue (fIds[(int) i]);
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
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void GruskProcessor::prepareToPlay (double newSampleRate, int maxBlock)
{
    // The timer and the asynchronous update read what is sized here.
    const juce::MessageManagerLock messageThread;

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const int newMax2 = juce::jmax (8192, 2 * maxBlock);
    const int channels = getTotalNumOutputChannels();

    player.prepare (sampleRate, newMax2);
    mangler.prepare (sampleRate);
    bus.prepare (sampleRate);
    ownPpq = 0.0;
    lastHostPpq = -1.0;
    ownRunning = false;
    releaseAt.fill (-1.0);

    scratch.assign ((size_t) newMax2, 0.0f);
    recorder.prepare (sampleRate);

    // A finished bar waiting to be saved keeps its audio (and the rate it was played at); otherwise
    // the capture is sized for 8 s at the new rate.
    if (rundgangState.load() != 3)
    {
        rundgangState = 0;
        captureBuffer.setSize (2, (int) (8.0 * sampleRate) + 16);
        captureBuffer.clear();
    }

    if (newMax2 != maxBlock2 || channels != preparedChannels || forces[0].empty())
    {
        for (size_t k = 0; k < forces.size(); ++k)
        {
            forces[k].assign ((size_t) newMax2, 0.0f);
            forcePtrs[k] = forces[k].data();
        }
    }
    maxBlock2 = newMax2;
    preparedChannels = channels;
}

uint64_t GruskProcessor::recorderWriteCount() const noexcept
{
    return recorder.writeCount.load();
}

juce::AudioProcessorEditor* GruskProcessor::createEditor()
{
    return new GruskEditor (*this);
}
