// The four loop slots: loading on the worker, hand-over, install with retirement, clearing,
// folder stepping, re-slicing and library previews.
#include "plugin/GruskProcessor.h"

#include "capture/TrombFetch.h"
#include "engine/loops/LoopLoader.h"
#include "engine/patterns/Generate.h"
#include "engine/patterns/StartKits.h"
#include "library/SafeXml.h"

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

bool validSlot (int s)
{
    return s >= 0 && s < GruskProcessor::kNumSlots;
}
} // namespace

std::array<const gk::LoopData*, 4> GruskProcessor::slotLoops() const
{
    std::array<const gk::LoopData*, 4> loops{};
    for (size_t i = 0; i < loops.size(); ++i)
        loops[i] = slots[i].loop.get();
    return loops;
}

std::array<bool, 4> GruskProcessor::slotUse() const
{
    std::array<bool, 4> use{};
    for (size_t i = 0; i < use.size(); ++i)
        use[i] = slots[i].use;
    return use;
}

void GruskProcessor::publishLoops()
{
    const auto loops = slotLoops();
    const juce::SpinLock::ScopedLockType lock (loopsLock);
    publishedLoops = loops;
}

void GruskProcessor::pruneRetired()
{
    const double now = nowSeconds();
    std::array<const gk::LoopData*, kInUseSlots> inUse{};
    for (size_t i = 0; i < inUse.size(); ++i)
        inUse[i] = inUseTable[i].load();

    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [&] (const auto& r) {
                                       return now - r.second >= 1.0 &&
                                              std::find (inUse.begin(), inUse.end(), r.first.get()) == inUse.end();
                                   }),
                   retired.end());
}

//==============================================================================
void GruskProcessor::startLoad (int s, const juce::File& file, InstallMode mode)
{
    if (!validSlot (s))
        return;
    auto& slot = slots[(size_t) s];
    const int ticket = supersedeLoad (s);
    slot.pendingName = file.getFileNameWithoutExtension();
    slot.restorePath = mode == InstallMode::keepPattern ? file.getFullPathName() : juce::String();
    ++uiVersion;

    const float sens = parameters.getRawParameterValue ("sens")->load();
    const bool split = parameters.getRawParameterValue ("dela")->load() > 0.5f;
    std::weak_ptr<int> token = aliveToken;

    pool.addJob (
        [this, token, s, ticket, file, sens, split, mode]
        {
            auto result = gk::decodeLoop (file, sens, split);
            juce::MessageManager::callAsync (
                [this, token, s, ticket, mode, result = std::move (result)]() mutable
                {
                    if (token.expired())
                        return;
                    onLoadFinished (s, ticket, std::move (result), mode);
                });
        });
}

void GruskProcessor::onLoadFinished (int s, int ticket, gk::LoopPtr result, InstallMode mode)
{
    auto& slot = slots[(size_t) s];
    if (ticket != slot.ticket)
        return; // a newer load or a clear superseded this one
    slot.pendingName.clear();
    slot.restorePath.clear();
    if (kitTickets[(size_t) s] == ticket)
    {
        // A kit loop waits for the others; the beat is built once the last one is in.
        const bool loaded = result != nullptr;
        if (loaded)
            install (s, std::move (result), InstallMode::keepPattern);
        finishKitLoad (s, loaded);
        ++uiVersion;
        return;
    }
    if (result != nullptr)
        install (s, std::move (result), mode);
    else
        ++uiVersion;
}

int GruskProcessor::supersedeLoad (int s)
{
    auto& slot = slots[(size_t) s];
    if (kitTickets[(size_t) s] != 0)
        finishKitLoad (s, false); // the kit's load for this slot will never arrive
    return ++slot.ticket;
}

bool GruskProcessor::kitOutstanding() const noexcept
{
    return std::any_of (kitTickets.begin(), kitTickets.end(), [] (int t) { return t != 0; });
}

void GruskProcessor::finishKitLoad (int s, bool loaded)
{
    kitTickets[(size_t) s] = 0;
    if (loaded)
        ++kitLoaded;
    if (kitOutstanding())
        return;

    if (kitLoaded > 0)
    {
        buildBeat (false);
        return;
    }

    // Nothing arrived: the beat from before the kit comes back, unless it was edited meanwhile.
    bool silent = true;
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (const auto& ln : livePattern.lanes)
            for (const auto& st : ln.steps)
                silent = silent && !st.on;
        if (silent)
        {
            if (!undoStack.empty() && undoStack.back() == kitPrevious)
                undoStack.pop_back();
            livePattern = kitPrevious;
            ++patternVersion;
        }
    }
    ++uiVersion;
}

void GruskProcessor::restoreSlotLoop (int s, const juce::String& path)
{
    auto& slot = slots[(size_t) s];
    if (path.isEmpty())
    {
        emptySlot (s); // saved empty: the restored pattern stays as it is
        return;
    }

    if (path.startsWith ("synth:"))
    {
        const float sens = parameters.getRawParameterValue ("sens")->load();
        const bool split = parameters.getRawParameterValue ("dela")->load() > 0.5f;
        supersedeLoad (s); // anything still loading into this slot is dropped
        slot.pendingName.clear();
        slot.restorePath.clear();
        if (auto loop = gk::start::make (gk::parseInteger (path.substring (6), -1, 1000, -1), sens, split))
            install (s, std::move (loop), InstallMode::keepPattern);
        return;
    }

    const juce::File file (path);
    if (!juce::File::isAbsolutePath (path) || !file.existsAsFile())
        return; // the file is gone: the slot keeps working with what it has

    // Browse where the loop was browsed from: a dropped folder lists recursively, else the file's own folder.
    const juce::File folder (slot.folder);
    if (slot.folder.isNotEmpty() && juce::File::isAbsolutePath (slot.folder) && folder.isDirectory() &&
        file.isAChildOf (folder) && file.getParentDirectory() != folder)
        scanFolder (s, folder, file);
    else
    {
        slot.folder = file.getParentDirectory().getFullPathName();
        slot.files = gk::listFolder (file.getParentDirectory());
        slot.index = juce::jmax (0, slot.files.indexOf (file));
    }
    startLoad (s, file, InstallMode::keepPattern);
}

void GruskProcessor::loadFile (int s, const juce::File& file)
{
    if (!validSlot (s) || !file.existsAsFile())
        return;
    auto& slot = slots[(size_t) s];
    const auto parent = file.getParentDirectory();
    if (parent.getFullPathName() != slot.folder || !slot.files.contains (file))
    {
        slot.folder = parent.getFullPathName();
        slot.files = gk::listFolder (parent);
    }
    slot.index = juce::jmax (0, slot.files.indexOf (file));
    startLoad (s, file);
}

void GruskProcessor::loadFolder (int s, const juce::File& folder)
{
    if (!validSlot (s) || !folder.isDirectory())
        return;
    scanFolder (s, folder, {});
    auto& slot = slots[(size_t) s];
    if (slot.files.isEmpty())
        ++uiVersion;
    else
        startLoad (s, slot.files.getReference (0));
}

void GruskProcessor::scanFolder (int s, const juce::File& folder, const juce::File& select)
{
    if (!validSlot (s))
        return;
    auto& slot = slots[(size_t) s];
    slot.folder = folder.getFullPathName();
    slot.files = gk::scanFolderRecursive (folder);
    slot.index = juce::jmax (0, slot.files.indexOf (select));
}

void GruskProcessor::stepFolder (int s, int delta)
{
    if (!validSlot (s))
        return;
    auto& slot = slots[(size_t) s];
    const int n = slot.files.size();
    if (n == 0)
        return;
    slot.index = ((slot.index + delta) % n + n) % n;
    startLoad (s, slot.files.getReference (slot.index));
}

//==============================================================================
void GruskProcessor::install (int s, gk::LoopPtr loop, InstallMode mode)
{
    if (!validSlot (s) || loop == nullptr)
        return;
    auto& slot = slots[(size_t) s];
    if (slot.loop != nullptr)
        retired.emplace_back (std::move (slot.loop), nowSeconds());
    slot.loop = std::move (loop);

    publishLoops();
    pruneRetired();

    if (mode == InstallMode::keepPattern)
    {
        ++uiVersion;
        return;
    }

    bool hadActiveSteps = false;
    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (const auto& ln : livePattern.lanes)
            for (const auto& st : ln.steps)
                hadActiveSteps = hadActiveSteps || st.on;
        if (hadActiveSteps)
        {
            gk::remap (livePattern, s, *slot.loop, random);
            ++patternVersion;
        }
    }

    if (!hadActiveSteps)
        buildBeat (false);
    ++uiVersion;
}

void GruskProcessor::emptySlot (int s)
{
    auto& slot = slots[(size_t) s];
    supersedeLoad (s); // an outstanding load for this slot is dropped
    if (slot.loop != nullptr)
        retired.emplace_back (std::move (slot.loop), nowSeconds());
    slot.loop.reset();
    slot.files.clear();
    slot.index = -1;
    slot.pendingName.clear();
    slot.restorePath.clear();
    publishLoops();
}

void GruskProcessor::clearSlot (int s)
{
    if (!validSlot (s))
        return;
    emptySlot (s);

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (auto& ln : livePattern.lanes)
            for (auto& st : ln.steps)
                if (st.ref.loop == s)
                    st.on = false;
        ++patternVersion;
    }
    ++uiVersion;
}

GruskProcessor::SlotInfo GruskProcessor::getSlot (int s) const
{
    SlotInfo info;
    if (!validSlot (s))
        return info;
    const auto& slot = slots[(size_t) s];
    info.loop = slot.loop;
    info.name =
        slot.pendingName.isNotEmpty() ? slot.pendingName : (slot.loop != nullptr ? slot.loop->name : juce::String());
    info.index = slot.index;
    info.count = slot.files.size();
    info.use = slot.use;
    info.loading = slot.pendingName.isNotEmpty();
    return info;
}

void GruskProcessor::setSlotUse (int s, bool use)
{
    if (!validSlot (s))
        return;
    slots[(size_t) s].use = use;
    ++uiVersion;
}

void GruskProcessor::reslice()
{
    const float sens = parameters.getRawParameterValue ("sens")->load();
    const bool split = parameters.getRawParameterValue ("dela")->load() > 0.5f;

    for (int s = 0; s < kNumSlots; ++s)
    {
        const auto loop = slots[(size_t) s].loop;
        if (loop == nullptr)
            continue;
        if (loop->path.startsWith ("synth:"))
        {
            if (auto rebuilt = gk::start::make (gk::parseInteger (loop->path.substring (6), -1, 1000, -1), sens, split))
                install (s, std::move (rebuilt));
        }
        else
        {
            startLoad (s, juce::File (loop->path));
        }
    }
}

//==============================================================================
void GruskProcessor::preview (const juce::File& file)
{
    const int ticket = ++previewTicket;
    const double outRate = sampleRate;
    std::weak_ptr<int> token = aliveToken;

    pool.addJob (
        [this, token, file, ticket, outRate]
        {
            auto audio = gk::decodePreview (file);
            if (audio.buffer == nullptr)
                return;
            const double rate = outRate > 1.0 ? audio.fileRate / outRate : audio.fileRate;
            juce::MessageManager::callAsync (
                [this, token, ticket, rate, buffer = std::move (audio.buffer)]() mutable
                {
                    if (token.expired() || ticket != previewTicket)
                        return;
                    {
                        const juce::SpinLock::ScopedLockType lock (previewLock);
                        previewBuffer = buffer;
                        previewStep = rate;
                        previewPos = 0.0;
                        previewStop = false;
                        previewing = true;
                    }
                    previewHold = std::move (buffer);
                });
        });
}

//==============================================================================
int GruskProcessor::loadKit()
{
    const auto picked = library->pickKit ((float) bpmNow.load(), random);

    int found = 0;
    for (const auto& path : picked)
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            ++found;
    if (found == 0)
        return 0;

    // A kit already in flight is given up; the beat to return to is still the one from before it.
    if (!kitOutstanding())
        kitPrevious = copyLivePattern();
    kitTickets.fill (0);
    kitLoaded = 0;

    editLivePattern (true,
                     [] (gk::Pattern& p)
                     {
                         for (auto& ln : p.lanes)
                             for (auto& st : ln.steps)
                                 st.on = false;
                     });

    for (int s = 0; s < kNumSlots; ++s)
    {
        const auto& path = picked[(size_t) s];
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        {
            auto& slot = slots[(size_t) s];
            slot.use = true;
            const int before = slot.ticket;
            loadFile (s, juce::File (path));
            if (slot.ticket != before)
                kitTickets[(size_t) s] = slot.ticket;
        }
        else
            clearSlot (s);
    }
    if (!kitOutstanding())
        finishKitLoad (0, false); // every file vanished before it could be asked for
    return found;
}

juce::String GruskProcessor::fetchTromb (int slot, float)
{
    const auto result = kv::fetchTromb (bpmNow.load());
    if (result.file.existsAsFile())
        loadFile (slot, result.file);
    return result.status;
}
