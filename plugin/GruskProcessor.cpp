#include "plugin/GruskProcessor.h"

#include "plugin/GruskEditor.h"
#include "plugin/Parameters.h"

namespace
{
const char* const kGrooveIds[] { "drift", "ratchet", "fyll", "mutera", "accent", "pump",
                                 "seed",  "ettan",   "dejavu", "rulle", "dna",    "dnamangd" };
} // namespace

GruskProcessor::GruskProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "GRUSK", gk::params::createLayout())
{
    formatManager.registerBasicFormats();
    cacheParameterPointers();
    applyConstructionValues();
    undoStack.clear();
    ++uiVersion;
    startTimer (33);
}

GruskProcessor::~GruskProcessor()
{
    stopTimer();
    aliveToken.reset(); // late background results see an expired token and are dropped
    cancelPendingUpdate();
    pool.removeAllJobs (true, 4000);
}

//==============================================================================
const juce::StringArray& GruskProcessor::friktionIds()
{
    static const juce::StringArray ids { "drag1", "drag2",   "drag3", "drag4",   "drag5",  "troghet",
                                         "jitter", "interlock", "dwell", "turing", "svans",  "gfilter",
                                         "greso",  "gform",   "genv",  "gtejp",   "lasgroove" };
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
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const int newMax2 = juce::jmax (8192, 2 * maxBlock);
    const int channels = getTotalNumOutputChannels();

    scratch.assign ((size_t) newMax2, 0.0f);

    captureBuffer.setSize (2, (int) (8.0 * sampleRate) + 16);
    captureBuffer.clear();
    if (rundgangState.load() != 3)
        rundgangState = 0;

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

void GruskProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();
    buffer.clear();
}

//==============================================================================
void GruskProcessor::timerCallback() {}

void GruskProcessor::handleAsyncUpdate() {}

//==============================================================================
void GruskProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, dest);
}

void GruskProcessor::setStateInformation (const void* data, int size)
{
    if (auto xml = getXmlFromBinary (data, size))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

uint64_t GruskProcessor::recorderWriteCount() const noexcept { return 0; }

juce::AudioProcessorEditor* GruskProcessor::createEditor() { return new GruskEditor (*this); }
