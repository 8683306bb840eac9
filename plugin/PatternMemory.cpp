// Banks, chain, scenes, undo and bookmarks: the pattern memory around the live pattern.
#include "plugin/GruskProcessor.h"

void GruskProcessor::pushUndoLocked()
{
    undoStack.push_back (livePattern);
    while (undoStack.size() > kMaxUndo)
        undoStack.pop_front();
}

gk::Pattern GruskProcessor::copyLivePattern()
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    return livePattern;
}

void GruskProcessor::undo()
{
    if (undoStack.empty())
        return;
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        livePattern = undoStack.back();
        ++patternVersion;
    }
    undoStack.pop_back();
    ++uiVersion;
}

void GruskProcessor::pushKnobSnapshot (KnobSnapshot snapshot)
{
    if (snapshot.empty())
        return;
    knobUndo.push_back (std::move (snapshot));
    if (knobUndo.size() > kMaxKnobUndo)
        knobUndo.erase (knobUndo.begin());
}

void GruskProcessor::undoKnobs()
{
    if (knobUndo.empty())
        return;
    const auto snapshot = std::move (knobUndo.back());
    knobUndo.pop_back();
    for (const auto& [id, normalised] : snapshot)
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (normalised);
    ++uiVersion;
}

//==============================================================================
void GruskProcessor::selectBank (int b)
{
    b = juce::jlimit (0, 7, b);
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        if (b == bankSel)
            return;
        banks[(size_t) bankSel] = livePattern;
        livePattern = banks[(size_t) b];
        ++banksVersion;
        bankSel = b;
        ++patternVersion;
    }
    // The pattern history belongs to the bank being edited; knob history stays.
    undoStack.clear();
    ++uiVersion;
}

void GruskProcessor::clearBank (int b)
{
    b = juce::jlimit (0, 7, b);
    auto switchOff = [] (gk::Pattern& p)
    {
        for (auto& ln : p.lanes)
            for (auto& st : ln.steps)
                st.on = false;
    };
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        if (b == bankSel)
        {
            pushUndoLocked();
            switchOff (livePattern);
        }
        else
        {
            switchOff (banks[(size_t) b]);
            ++banksVersion;
        }
        ++patternVersion;
    }
    ++uiVersion;
}

void GruskProcessor::copyBankTo (int target)
{
    if (target < 0 || target > 7)
        return;
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        if (target == bankSel)
            return; // the selected bank already is the live pattern
        banks[(size_t) target] = livePattern;
        ++banksVersion;
    }
    ++uiVersion;
}

void GruskProcessor::setChain (const juce::String& text)
{
    const auto upper = text.toUpperCase();
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        chainLen = 0;
        for (auto p = upper.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c >= 'A' && c <= 'H' && chainLen < 16)
                chain[(size_t) chainLen++] = (int) (c - 'A');
        }
        ++banksVersion;
        ++patternVersion;
    }
    ++uiVersion;
}

void GruskProcessor::setChainBars (int n)
{
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        chainBars = juce::jlimit (1, 16, n);
        ++banksVersion;
        ++patternVersion;
    }
    ++uiVersion;
}

void GruskProcessor::setChainOn (bool on)
{
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        chainOn = on;
        ++banksVersion;
    }
    ++uiVersion;
}

juce::String GruskProcessor::getChain()
{
    const juce::SpinLock::ScopedLockType lock (patternLock);
    juce::String s;
    for (int i = 0; i < chainLen; ++i)
        s << juce::String::charToString ((juce::juce_wchar) ('A' + chain[(size_t) i]));
    return s;
}

//==============================================================================
void GruskProcessor::storeScene (int s)
{
    if (s < 0 || s > 1)
        return;
    auto& scene = scenes[(size_t) s];
    for (int k = 0; k < gk::kNumEffects; ++k)
        scene[(size_t) k] = fxAmountRaw[(size_t) k]->load();
    scene[gk::kNumEffects] = kaosRaw->load();
    sceneStored[(size_t) s] = true;
    ++uiVersion;
}

void GruskProcessor::clearScene (int s)
{
    if (s < 0 || s > 1)
        return;
    sceneStored[(size_t) s] = false;
    ++uiVersion;
}

//==============================================================================
void GruskProcessor::bookmark()
{
    const int i = bookmarkNext;
    bookmarkNext = (i + 1) % (int) bookmarks.size();
    const auto copy = copyLivePattern();
    auto& b = bookmarks[(size_t) i];
    b.pattern = copy;
    b.position = recorderWriteCount();
    b.valid = true;
}

void GruskProcessor::recall (int i)
{
    if (i < 0 || i >= (int) bookmarks.size() || !bookmarks[(size_t) i].valid)
        return;
    editLivePattern (true, [this, i] (gk::Pattern& p) { p = bookmarks[(size_t) i].pattern; });
}
