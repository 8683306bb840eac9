/*
 * Keeps the live pattern, the eight banks, the chain, a bounded undo history and a ring of
 * bookmarks, edited from the message thread under one spin lock. Each writer takes the lock, may
 * push the live pattern onto the undo deque, changes the live pattern or the stored banks, and
 * bumps patternVersion and, when banks or chain changed, banksChanges. The UI version is bumped
 * after the lock is released. The live pattern stands in for the edited bank, so banks[bankSel] is
 * stale until another bank is selected. AudioSide::takeChanges compares both counters with its own
 * and copies only what moved, and patternFor picks the bank for each block.
 */
#include "plugin/PatternMemory.h"

#include <cmath>

namespace
{
// Only the on flag of each step in each lane is cleared; the other fields of steps and lanes stay
// as they are.
void switchOff (gk::Pattern& p) noexcept
{
    for (auto& ln : p.lanes)
        for (auto& st : ln.steps)
            st.on = false;
}
} // namespace

PatternMemory::PatternMemory (PublishedState& p)
    : published (p)
{
}

void PatternMemory::pushUndoLocked()
{
    // Callers hold the lock. Entries are dropped from the front so at most kMaxUndo (20) remain,
    // while pushes keeps counting, so it still grows when the depth stays at 20.
    undoStack.push_back (livePattern);
    ++pushes;
    while (undoStack.size() > kMaxUndo)
        undoStack.pop_front();
}

void PatternMemory::bumpVersions (bool banksChanged) noexcept
{
    // Every call bumps patternVersion, even when only the chain changed, so the audio side then
    // recopies the live pattern as well as the banks.
    if (banksChanged)
        ++banksChanges;
    ++published.patternVersion;
}

//==============================================================================
gk::Pattern PatternMemory::live() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    return livePattern;
}

gk::Pattern PatternMemory::bank (int b) const
{
    b = juce::jlimit (0, kBanks - 1, b);
    const juce::SpinLock::ScopedLockType lock (mutex);
    // The edited bank's stored slot is only written back by selectBank, so the live pattern is
    // returned for it.
    return b == bankSel ? livePattern : banks[(size_t) b];
}

int PatternMemory::banksVersion() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    return banksChanges;
}

int PatternMemory::editedBank() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    return bankSel;
}

bool PatternMemory::chainOn() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    return chainPlays;
}

int PatternMemory::chainBars() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    return chainBarCount;
}

juce::String PatternMemory::chain() const
{
    const juce::SpinLock::ScopedLockType lock (mutex);
    juce::String s;
    // Each entry is a bank index 0..7 turned into a letter, so {0,1,7,2} gives "ABHC"; an empty
    // chain gives an empty string.
    for (int i = 0; i < chainLen; ++i)
        s << juce::String::charToString ((juce::juce_wchar) ('A' + chainBanks[(size_t) i]));
    return s;
}

//==============================================================================
void PatternMemory::undo()
{
    // With no history nothing changes and no version moves.
    if (undoStack.empty())
        return;
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // The top entry is restored under the lock and popped only after the lock is released.
        livePattern = undoStack.back();
        bumpVersions (false);
    }
    undoStack.pop_back();
    ++published.uiVersion;
}

void PatternMemory::takeBackLastEdit (const gk::Pattern& before)
{
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // The undo entry is dropped only when it equals `before`, meaning the edit being taken
        // back was the last push; otherwise the history stays and only the live pattern reverts.
        if (!undoStack.empty() && undoStack.back() == before)
            undoStack.pop_back();
        livePattern = before;
        bumpVersions (false);
    }
    ++published.uiVersion;
}

void PatternMemory::selectBank (int b)
{
    b = juce::jlimit (0, kBanks - 1, b);
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // Selecting the bank already being edited returns without bumping any version.
        if (b == bankSel)
            return;
        // The live pattern is stored into the bank being left before the new one loads; without
        // this its edits would be lost.
        banks[(size_t) bankSel] = livePattern;
        livePattern = banks[(size_t) b];
        bankSel = b;
        bumpVersions (true);
    }
    // The pattern history belongs to the bank being edited.
    undoStack.clear();
    ++published.uiVersion;
}

void PatternMemory::clearBank (int b)
{
    b = juce::jlimit (0, kBanks - 1, b);
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // Clearing the edited bank works on the live pattern and can be undone; clearing another
        // bank changes only its stored copy, with no undo, and bumps banksChanges.
        if (b == bankSel)
        {
            pushUndoLocked();
            switchOff (livePattern);
            bumpVersions (false);
        }
        else
        {
            switchOff (banks[(size_t) b]);
            bumpVersions (true);
        }
    }
    ++published.uiVersion;
}

void PatternMemory::copyBankTo (int target)
{
    // Out-of-range targets are ignored here, not clamped as in selectBank and clearBank.
    if (target < 0 || target >= kBanks)
        return;
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        if (target == bankSel)
            return; // the edited bank already is the live pattern
        banks[(size_t) target] = livePattern;
        // Only banksChanges moves, since the live pattern is unchanged.
        ++banksChanges;
    }
    ++published.uiVersion;
}

void PatternMemory::setChain (const juce::String& text)
{
    const auto upper = text.toUpperCase();
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        chainLen = 0;
        // After upper-casing, characters outside A..H are skipped and entries past kMaxChain (16)
        // are dropped, so "ab-hz c" yields A, B, H, C; an empty text leaves chainLen 0, which
        // patternFor treats as no chain.
        for (auto p = upper.getCharPointer(); !p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c >= 'A' && c < 'A' + kBanks && chainLen < kMaxChain)
                chainBanks[(size_t) chainLen++] = (int) (c - 'A');
        }
        bumpVersions (true);
    }
    ++published.uiVersion;
}

void PatternMemory::setChainBars (int bars)
{
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // Keeps each chain entry between 1 and 16 bars long, so the divisor in patternFor is never
        // zero.
        chainBarCount = juce::jlimit (1, kMaxChainBars, bars);
        bumpVersions (true);
    }
    ++published.uiVersion;
}

void PatternMemory::setChainOn (bool on)
{
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        chainPlays = on;
        ++banksChanges;
    }
    ++published.uiVersion;
}

void PatternMemory::restore (const std::array<gk::Pattern, kBanks>& savedBanks, int edited, const gk::Pattern& live,
                             bool chainOnNow, int bars)
{
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        // The edited index and bar count are clamped as their setters clamp them; the chain
        // letters and length are not part of the restore.
        banks = savedBanks;
        bankSel = juce::jlimit (0, kBanks - 1, edited);
        livePattern = live;
        chainPlays = chainOnNow;
        chainBarCount = juce::jlimit (1, kMaxChainBars, bars);
        bumpVersions (true);
    }
    undoStack.clear();
    ++published.uiVersion;
}

//==============================================================================
void PatternMemory::bookmark (uint64_t recorderPosition, uint32_t recorderGeneration)
{
    // The 17th bookmark overwrites the oldest. live() takes the lock itself, so this must not run
    // while the lock is held.
    auto& b = bookmarks[(size_t) bookmarkNext];
    bookmarkNext = (bookmarkNext + 1) % kBookmarks;
    b.pattern = live();
    b.recorderPosition = recorderPosition;
    b.recorderGeneration = recorderGeneration;
    b.valid = true;
}

void PatternMemory::dropBookmarksOutside (uint32_t recorderGeneration)
{
    // Bookmarks of other recordings are marked invalid but kept, so bookmarkAt still returns them
    // with valid false.
    for (auto& b : bookmarks)
        if (b.recorderGeneration != recorderGeneration)
            b.valid = false;
}

void PatternMemory::recall (int index)
{
    if (index < 0 || index >= kBookmarks || !bookmarks[(size_t) index].valid)
        return;
    const auto pattern = bookmarks[(size_t) index].pattern;
    // Recall goes through edit with undo pushed, so it can be undone like any edit.
    edit (true, [&pattern] (gk::Pattern& p) { p = pattern; });
}

//==============================================================================
void PatternMemory::AudioSide::takeChanges() noexcept
{
    // A try-lock keeps the audio thread from waiting: while the message thread holds the lock,
    // this block keeps last block's copies and a later block picks the change up.
    const juce::SpinLock::ScopedTryLockType lock (memory.mutex);
    if (!lock.isLocked())
        return;
    // Every writer bumps the version under this lock, so an unchanged version means an unchanged
    // pattern and the copy can be skipped.
    if (const int version = memory.published.patternVersion.load (std::memory_order_relaxed); version != patternVersion)
    {
        pattern = memory.livePattern;
        patternVersion = version;
    }
    // The banks, chain, edited bank and chain state are read under the same lock, so they are
    // copied as one consistent set.
    if (memory.banksChanges != banksVersion)
    {
        banks = memory.banks;
        editedBank = memory.bankSel;
        chainLen = memory.chainLen;
        chainBars = memory.chainBarCount;
        banksVersion = memory.banksChanges;
        chain = memory.chainBanks;
        chainOn = memory.chainPlays;
    }
}

const gk::Pattern& PatternMemory::AudioSide::patternFor (const BlockTime& time) noexcept
{
    // chainPos stays -1 when no chain plays; it is published for the editor.
    int wanted = editedBank;
    chainPos = -1;
    if (chainOn && chainLen > 0)
    {
        // Each chain entry lasts chainBars bars of four quarter notes: with chainBars 2 and endPpq
        // 17.5, entry is floor(17.5 / 8) = 2. The double modulo keeps a negative entry in range,
        // e.g. -1 with a chain of 3 gives 2.
        const auto entry = (long long) std::floor (time.endPpq / (chainBars * 4.0));
        chainPos = (int) (((entry % chainLen) + chainLen) % chainLen);
        wanted = chain[(size_t) chainPos];
    }
    // The switch waits for a bar line while the host gives a position, so the wanted bank can lag
    // the playing one for most of a bar.
    if (wanted != playing && (time.atBarLine || !time.hostPositioned))
        playing = wanted;
    // The edited bank plays from the live copy so edits are heard at once; other banks play their
    // stored copies.
    return playing == editedBank ? pattern : banks[(size_t) playing];
}
