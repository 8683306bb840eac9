#pragma once

#include "engine/patterns/Pattern.h"
#include "plugin/HostTransport.h"
#include "plugin/PublishedState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>

// The live pattern and everything kept around it: the eight banks A-H with the chain, the pattern
// undo history and the bookmarks. The message thread edits it under one spin lock with one
// discipline (lock, undo, change, version, unlock, UI version); the audio thread only tries the lock
// at the top of a block and otherwise plays last block's copy.
class PatternMemory
{
public:
    static constexpr int kBanks = 8;
    static constexpr int kMaxChain = 16;
    static constexpr int kMaxChainBars = 16;
    static constexpr size_t kMaxUndo = 20;
    static constexpr int kBookmarks = 16;

    explicit PatternMemory (PublishedState& published);

    //==============================================================================
    // Reading (message thread).
    gk::Pattern live() const;
    gk::Pattern bank (int b) const; // the live pattern for the bank being edited
    int editedBank() const;
    bool chainOn() const;
    int chainBars() const;
    juce::String chain() const; // the chain as letters, "ABHC"
    int banksVersion() const;   // bumped whenever the banks or the chain change
    bool canUndo() const noexcept { return !undoStack.empty(); }
    size_t undoDepth() const noexcept { return undoStack.size(); }
    uint64_t undoPushes() const noexcept { return pushes; } // every entry ever pushed, for telling actions apart

    //==============================================================================
    // Editing (message thread). `fn` changes the live pattern in place.
    template <typename Fn> void edit (bool pushUndo, Fn&& fn)
    {
        {
            const juce::SpinLock::ScopedLockType lock (mutex);
            if (pushUndo)
                pushUndoLocked();
            fn (livePattern);
            ++published.patternVersion;
        }
        ++published.uiVersion;
    }

    void undo();
    void forgetUndo() noexcept { undoStack.clear(); }
    // Gives back the pattern from before the last edit when that edit was the last undo entry.
    void takeBackLastEdit (const gk::Pattern& before);

    void selectBank (int b);
    void clearBank (int b);
    void copyBankTo (int target);
    void setChain (const juce::String& text);
    void setChainBars (int bars);
    void setChainOn (bool on);

    // A saved project's patterns; the undo history starts empty.
    void restore (const std::array<gk::Pattern, kBanks>& banks, int editedBank, const gk::Pattern& live, bool chainOn,
                  int chainBars);

    //==============================================================================
    // Bookmarks tie a pattern to a moment of the GULD recording.
    struct Bookmark
    {
        gk::Pattern pattern;
        uint64_t recorderPosition = 0;
        uint32_t recorderGeneration = 0; // which recording the position counts in
        bool valid = false;
    };
    void bookmark (uint64_t recorderPosition, uint32_t recorderGeneration);
    void recall (int index); // an undoable edit; an empty index does nothing
    // A new recording began (the ring was emptied): bookmarks into another one point nowhere.
    void dropBookmarksOutside (uint32_t recorderGeneration);
    const Bookmark& bookmarkAt (int index) const { return bookmarks[(size_t) juce::jlimit (0, kBookmarks - 1, index)]; }

    //==============================================================================
    // The audio thread's copies and the bank it plays.
    class AudioSide
    {
    public:
        explicit AudioSide (PatternMemory& m)
            : memory (m)
        {
        }

        // Copies what changed when the lock is free (a busy lock keeps last block's copies).
        void takeChanges() noexcept;

        // The pattern to play in this block: the edited bank, a stored one, or the chain's. A bank
        // change waits for a bar line unless the host gives no position.
        const gk::Pattern& patternFor (const BlockTime& time) noexcept;

        int playingBank() const noexcept { return playing; }
        int chainPosition() const noexcept { return chainPos; }

    private:
        PatternMemory& memory;
        gk::Pattern pattern;
        int patternVersion = -1;
        std::array<gk::Pattern, kBanks> banks;
        int banksVersion = -1, editedBank = 0, chainLen = 0, chainBars = 1;
        std::array<int, kMaxChain> chain{};
        bool chainOn = false;
        int playing = 0;
        int chainPos = -1;
    };

private:
    void pushUndoLocked();
    void bumpVersions (bool banksChanged) noexcept;

    PublishedState& published;

    // Guarded by mutex (writers on the message thread only).
    mutable juce::SpinLock mutex;
    gk::Pattern livePattern;
    std::array<gk::Pattern, kBanks> banks;
    int bankSel = 0;
    int chainLen = 0;
    int chainBarCount = 1;
    int banksChanges = 0;
    std::array<int, kMaxChain> chainBanks{};
    bool chainPlays = false;

    std::deque<gk::Pattern> undoStack;
    uint64_t pushes = 0;
    std::array<Bookmark, kBookmarks> bookmarks{};
    int bookmarkNext = 0;
};
