/*
 * Manages the loop slots: each load is decoded on the shared worker and delivered back on the
 * message thread. There a per-slot ticket drops any result that a newer load, a clear or a missing
 * file has superseded. Installing a loop publishes the slot array under a spin lock that the
 * reader only tries. The old loop is retired, not freed, until it has been out of its slot for a
 * second and PublishedState no longer names it. A kit load tags each slot with its ticket and
 * tells the listener once no slot is still waiting.
 */
#include "plugin/LoopSlots.h"

#include "engine/loops/LoopLoader.h"
#include "engine/patterns/StartKits.h"
#include "library/SafeXml.h"

#include <algorithm>

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

constexpr const char* kStartLoopScheme = "synth:";

// The start loop a "synth:N" path names, built anew (null for any other path).
gk::LoopPtr startLoopFor (const juce::String& path, float sensitivity, bool split)
{
    if (!path.startsWith (kStartLoopScheme))
        return {};
    // Only the text after the scheme is parsed: "synth:2" passes "2".
    const int index = gk::parseInteger (path.substring ((int) std::strlen (kStartLoopScheme)), -1, 1000, -1);
    return gk::start::make (index, sensitivity, split);
}
} // namespace

LoopSlots::LoopSlots (juce::ThreadPool& worker, PublishedState& p, Listener& l)
    : pool (worker)
    , published (p)
    , listener (l)
{
}

LoopSlots::~LoopSlots()
{
    dropPendingResults();
}

//==============================================================================
std::array<const gk::LoopData*, LoopSlots::kSlots> LoopSlots::loops() const
{
    std::array<const gk::LoopData*, kSlots> result{};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = slots[i].loop.get();
    return result;
}

std::array<bool, LoopSlots::kSlots> LoopSlots::use() const
{
    std::array<bool, kSlots> result{};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = slots[i].use;
    return result;
}

bool LoopSlots::anyUsable() const
{
    return std::any_of (slots.begin(), slots.end(), [] (const Slot& s) { return s.loop != nullptr && s.use; });
}

void LoopSlots::publish()
{
    const auto current = loops();
    // The array is built before the lock is taken, so the try-lock on the reading side is held
    // only for the copy.
    const juce::SpinLock::ScopedLockType lock (publishedLock);
    publishedLoops = current;
}

void LoopSlots::takeLoops (std::array<const gk::LoopData*, kSlots>& audioLoops) const noexcept
{
    // If publishing holds the lock, the caller keeps its previous pointers rather than waiting.
    const juce::SpinLock::ScopedTryLockType lock (publishedLock);
    if (lock.isLocked())
        audioLoops = publishedLoops;
}

void LoopSlots::retire (gk::LoopPtr loop)
{
    // The timestamp starts the one-second wait that pruneRetired checks.
    if (loop != nullptr)
        retired.emplace_back (std::move (loop), nowSeconds());
}

void LoopSlots::pruneRetired()
{
    // A loop is freed here only after a second out of its slot and once no voice and no block names it.
    const double now = nowSeconds();
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [&] (const auto& r)
                                   { return now - r.second >= 1.0 && !published.namesLoop (r.first.get()); }),
                   retired.end());
}

//==============================================================================
int LoopSlots::supersede (int s)
{
    auto& slot = slots[(size_t) s];
    // Bumping the ticket makes any result still in flight for this slot fail the check in
    // onLoadFinished. A kit wait on this slot is first closed as failed, so the kit can still
    // complete.
    if (slot.kitTicket != 0)
        finishKitLoad (s, false); // the kit's load for this slot will never arrive
    return ++slot.ticket;
}

void LoopSlots::startLoad (int s, const juce::File& file, InstallMode mode)
{
    // A null token means dropPendingResults has run, so no new load starts.
    if (!valid (s) || aliveToken == nullptr)
        return;
    if (!file.existsAsFile())
    {
        markMissing (s, file);
        return;
    }
    auto& slot = slots[(size_t) s];
    const int ticket = supersede (s);
    slot.missing.clear();
    slot.pendingName = file.getFileNameWithoutExtension();
    // Only a restore records the path, so statePath can save it while the load is pending.
    slot.restorePath = mode == InstallMode::keepPattern ? file.getFullPathName() : juce::String();
    ++published.uiVersion;

    // The slicing settings are read now, on the message thread, and captured by value for the
    // worker.
    const float sensitivity = listener.sensitivity();
    const bool split = listener.splitBands();
    std::weak_ptr<int> token = aliveToken;

    pool.addJob (
        [this, token, s, ticket, file, sensitivity, split, mode]
        {
            auto result = gk::decodeLoop (file, sensitivity, split);
            juce::MessageManager::callAsync (
                [this, token, s, ticket, mode, result = std::move (result)]() mutable
                {
                    // After dropPendingResults or destruction the token has expired, and the
                    // result is thrown away without touching this object.
                    if (token.expired())
                        return;
                    onLoadFinished (s, ticket, std::move (result), mode);
                });
        });
}

void LoopSlots::onLoadFinished (int s, int ticket, gk::LoopPtr result, InstallMode mode)
{
    auto& slot = slots[(size_t) s];
    if (ticket != slot.ticket)
        return; // a newer load or a clear superseded this one
    slot.pendingName.clear();
    slot.restorePath.clear();
    // A kitTicket equal to the ticket marks this load as the kit's; a failed decode still closes
    // its wait.
    if (slot.kitTicket == ticket)
    {
        // A kit loop waits for the others; the beat is built once the last one is in.
        const bool loaded = result != nullptr;
        if (loaded)
            install (s, std::move (result), InstallMode::keepPattern);
        finishKitLoad (s, loaded);
        ++published.uiVersion;
        return;
    }
    // A failed decode keeps the slot's old loop and only refreshes the display.
    if (result != nullptr)
        install (s, std::move (result), mode);
    else
        ++published.uiVersion;
}

void LoopSlots::markMissing (int s, const juce::File& file)
{
    // The file went away after it was listed or saved: say so, load nothing, keep the loop.
    auto& slot = slots[(size_t) s];
    // The pending load is dropped even though the old loop stays.
    supersede (s);
    slot.pendingName.clear();
    slot.restorePath.clear();
    slot.missing = file.getFileNameWithoutExtension();
    ++published.uiVersion;
}

void LoopSlots::loadFile (int s, const juce::File& file)
{
    if (!valid (s))
        return;
    if (!file.existsAsFile())
    {
        markMissing (s, file);
        return;
    }
    auto& slot = slots[(size_t) s];
    const auto parent = file.getParentDirectory();
    // The folder is relisted only when the file lies outside the held list. That way stepping
    // continues through a recursive listing that already contains the file.
    if (parent.getFullPathName() != slot.folder || !slot.files.contains (file))
    {
        slot.folder = parent.getFullPathName();
        slot.files = gk::listFolder (parent);
    }
    // A file missing from the listing gets index 0.
    slot.index = juce::jmax (0, slot.files.indexOf (file));
    startLoad (s, file);
}

void LoopSlots::loadFolder (int s, const juce::File& folderToLoad)
{
    if (!valid (s) || !folderToLoad.isDirectory())
        return;
    scanFolder (s, folderToLoad, {});
    auto& slot = slots[(size_t) s];
    // An empty folder still leaves the new folder and its empty listing in the slot; only the
    // display is refreshed.
    if (slot.files.isEmpty())
        ++published.uiVersion;
    else
        startLoad (s, slot.files.getReference (0));
}

void LoopSlots::scanFolder (int s, const juce::File& folderToScan, const juce::File& select)
{
    auto& slot = slots[(size_t) s];
    slot.folder = folderToScan.getFullPathName();
    slot.files = gk::scanFolderRecursive (folderToScan);
    slot.index = juce::jmax (0, slot.files.indexOf (select));
}

void LoopSlots::stepFolder (int s, int delta)
{
    if (!valid (s))
        return;
    auto& slot = slots[(size_t) s];
    const int n = slot.files.size();
    if (n == 0)
        return;
    // Wraps both ways: with 5 files, index 0 and delta -1 give ((-1 % 5) + 5) % 5 = 4.
    slot.index = ((slot.index + delta) % n + n) % n;
    startLoad (s, slot.files.getReference (slot.index));
}

//==============================================================================
void LoopSlots::install (int s, gk::LoopPtr loop, InstallMode mode)
{
    if (!valid (s) || loop == nullptr)
        return;
    auto& slot = slots[(size_t) s];
    // The old loop is retired rather than freed, since a reader of the published array may still
    // point at it.
    retire (std::move (slot.loop));
    slot.loop = std::move (loop);
    slot.missing.clear();

    publish();
    pruneRetired();

    // The keepPattern mode, used by restores and kit loads, skips the listener's loopInstalled
    // call.
    if (mode == InstallMode::normal)
        listener.loopInstalled (s, *slot.loop);
    ++published.uiVersion;
}

void LoopSlots::emptySlot (int s)
{
    auto& slot = slots[(size_t) s];
    supersede (s); // an outstanding load for this slot is dropped
    retire (std::move (slot.loop));
    slot.loop.reset();
    slot.files.clear();
    // -1 marks no position in a listing.
    slot.index = -1;
    slot.pendingName.clear();
    slot.missing.clear();
    slot.restorePath.clear();
    publish();
}

void LoopSlots::clearSlot (int s)
{
    if (!valid (s))
        return;
    emptySlot (s);
    // Unlike the empty restore, which calls emptySlot directly, a user clear tells the listener.
    listener.slotCleared (s);
    ++published.uiVersion;
}

void LoopSlots::setUse (int s, bool useIt)
{
    if (!valid (s))
        return;
    slots[(size_t) s].use = useIt;
    ++published.uiVersion;
}

LoopSlots::SlotInfo LoopSlots::info (int s) const
{
    SlotInfo result;
    if (!valid (s))
        return result;
    const auto& slot = slots[(size_t) s];
    result.loop = slot.loop;
    result.name =
        slot.pendingName.isNotEmpty() ? slot.pendingName : (slot.loop != nullptr ? slot.loop->name : juce::String());
    result.index = slot.index;
    result.count = slot.files.size();
    result.use = slot.use;
    result.loading = slot.pendingName.isNotEmpty();
    result.missing = slot.missing;
    return result;
}

void LoopSlots::reslice()
{
    const float sensitivity = listener.sensitivity();
    const bool split = listener.splitBands();
    for (int s = 0; s < kSlots; ++s)
    {
        // This is a copy of the shared pointer, so the loop stays valid while install retires it.
        const auto loop = slots[(size_t) s].loop;
        if (loop == nullptr)
            continue;
        // Start loops are rebuilt at once. File loops are decoded again with the new settings and
        // installed in normal mode when they arrive.
        if (loop->path.startsWith (kStartLoopScheme))
        {
            if (auto rebuilt = startLoopFor (loop->path, sensitivity, split))
                install (s, std::move (rebuilt));
        }
        else
            startLoad (s, juce::File (loop->path));
    }
}

bool LoopSlots::fillEmptyWithStartLoops (float sensitivity, bool split)
{
    bool filled = false;
    for (int i = 0; i < kSlots; ++i)
    {
        auto& slot = slots[(size_t) i];
        // Only empty slots are filled, and each filled slot is switched on; the listener is not
        // told.
        if (slot.loop == nullptr)
            if (auto loop = gk::start::make (i, sensitivity, split))
            {
                slot.loop = std::move (loop);
                slot.use = true;
                filled = true;
            }
    }
    if (filled)
        publish();
    return filled;
}

//==============================================================================
int LoopSlots::loadKit (const std::array<juce::String, kSlots>& paths)
{
    // A kit already in flight is given up.
    for (auto& slot : slots)
        slot.kitTicket = 0;
    kitLoaded = 0;

    int started = 0;
    for (int s = 0; s < kSlots; ++s)
    {
        const auto& path = paths[(size_t) s];
        auto& slot = slots[(size_t) s];
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        {
            slot.use = true;
            // The ticket moves only if loadFile got as far as superseding; a slot whose ticket did
            // not move is not counted in the kit.
            const int before = slot.ticket;
            loadFile (s, juce::File (path));
            if (slot.ticket != before)
            {
                slot.kitTicket = slot.ticket;
                ++started;
            }
        }
        else
            clearSlot (s);
    }
    // With nothing started, no load will ever call finishKitLoad, so the listener is told here.
    if (started == 0)
        listener.kitArrived (0); // every file vanished before it could be asked for
    return started;
}

bool LoopSlots::kitOutstanding() const noexcept
{
    return std::any_of (slots.begin(), slots.end(), [] (const Slot& s) { return s.kitTicket != 0; });
}

void LoopSlots::finishKitLoad (int s, bool loaded)
{
    // With three kit loads, the first two to finish only update the count. The third, loaded or
    // not, calls kitArrived with the number loaded, say 2.
    slots[(size_t) s].kitTicket = 0;
    if (loaded)
        ++kitLoaded;
    if (!kitOutstanding())
        listener.kitArrived (kitLoaded);
}

//==============================================================================
juce::String LoopSlots::statePath (int s) const
{
    if (!valid (s))
        return {};
    const auto& slot = slots[(size_t) s];
    // A loop still loading from a restored state is what the slot will hold: keep its path.
    if (slot.restorePath.isNotEmpty())
        return slot.restorePath;
    return slot.loop != nullptr ? slot.loop->path : juce::String();
}

juce::String LoopSlots::folder (int s) const
{
    return valid (s) ? slots[(size_t) s].folder : juce::String();
}

void LoopSlots::restoreSettings (int s, const juce::String& savedFolder, bool useIt)
{
    if (!valid (s))
        return;
    // Only folder and use are set here. restoreLoop reads the folder afterwards to decide how to
    // relist, so this call has to come first.
    slots[(size_t) s].folder = savedFolder;
    slots[(size_t) s].use = useIt;
}

void LoopSlots::restoreLoop (int s, const juce::String& path)
{
    if (!valid (s))
        return;
    auto& slot = slots[(size_t) s];
    if (path.isEmpty())
    {
        emptySlot (s); // saved empty: the restored pattern stays as it is
        return;
    }

    if (path.startsWith (kStartLoopScheme))
    {
        supersede (s); // anything still loading into this slot is dropped
        slot.pendingName.clear();
        slot.restorePath.clear();
        // If startLoopFor returns null, the slot keeps its current loop.
        if (auto loop = startLoopFor (path, listener.sensitivity(), listener.splitBands()))
            install (s, std::move (loop), InstallMode::keepPattern);
        return;
    }

    if (!juce::File::isAbsolutePath (path))
        return; // a hand-edited state names nothing
    const juce::File file (path);
    if (!file.existsAsFile())
    {
        markMissing (s, file); // the slot keeps working with what it has, and says what is gone
        return;
    }

    // Browse where the loop was browsed from: a dropped folder lists recursively, else the file's own folder.
    const juce::File browsed (slot.folder);
    // Suppose the dropped folder is /Loops and the file is /Loops/Kicks/a.wav: the folder is
    // rescanned recursively and a.wav is selected. A file sitting directly in /Loops, or outside
    // it, relists only its own folder.
    if (slot.folder.isNotEmpty() && juce::File::isAbsolutePath (slot.folder) && browsed.isDirectory() &&
        file.isAChildOf (browsed) && file.getParentDirectory() != browsed)
        scanFolder (s, browsed, file);
    else
    {
        slot.folder = file.getParentDirectory().getFullPathName();
        slot.files = gk::listFolder (file.getParentDirectory());
        slot.index = juce::jmax (0, slot.files.indexOf (file));
    }
    // The keepPattern mode records the path for statePath and keeps the listener out of the
    // install.
    startLoad (s, file, InstallMode::keepPattern);
}
