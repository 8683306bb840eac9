#pragma once

#include "engine/loops/LoopData.h"
#include "plugin/PublishedState.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <memory>
#include <vector>

// The four loop slots: files and folders decoded and analysed on the loading worker, handed back to
// the message thread by ticket (a newer load or a clear drops an older result), installed with the
// old loop retired until the audio thread names it nowhere, and published to the audio thread under
// a spin lock it only tries. SLUMPA KIT's four loads are tracked here too.
class LoopSlots
{
public:
    static constexpr int kSlots = 4;

    // How an arriving loop treats the live pattern: a normal install remaps it (or builds a first
    // beat); a restored project keeps the pattern it was saved with.
    enum class InstallMode
    {
        normal,
        keepPattern
    };

    // What the slots ask of their owner, on the message thread.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void loopInstalled (int slot, const gk::LoopData& loop) = 0; // normal installs only
        virtual void slotCleared (int slot) = 0;                             // a user's "Töm platsen"
        virtual void kitArrived (int loopsLoaded) = 0;                       // the last kit load is done
        // Decoding settings for new loads.
        virtual float sensitivity() const = 0;
        virtual bool splitBands() const = 0;
    };

    struct SlotInfo
    {
        gk::LoopPtr loop;
        juce::String name;
        int index = 0; // position in the slot's folder listing, -1 without one
        int count = 1; // files in that listing
        bool use = true;
        bool loading = false;
        juce::String missing; // a file asked for that was not there (name without extension); empty when none
    };

    LoopSlots (juce::ThreadPool& worker, PublishedState& published, Listener& listener);
    ~LoopSlots();

    //==============================================================================
    // Message thread.
    void startLoad (int slot, const juce::File& file, InstallMode mode = InstallMode::normal);
    void loadFile (int slot, const juce::File& file);
    void loadFolder (int slot, const juce::File& folder);
    void stepFolder (int slot, int delta);
    void install (int slot, gk::LoopPtr loop, InstallMode mode = InstallMode::normal);
    void clearSlot (int slot);
    void setUse (int slot, bool use);
    void reslice(); // every loop again with the current sensitivity and band split

    SlotInfo info (int slot) const;
    std::array<const gk::LoopData*, kSlots> loops() const;
    std::array<bool, kSlots> use() const;
    bool anyUsable() const;

    // SLUMPA KIT: loads the given files (empty: clear that slot); their arrival ends in kitArrived.
    // Returns the number of loads started.
    int loadKit (const std::array<juce::String, kSlots>& paths);
    bool kitOutstanding() const noexcept;

    // Saved state: what a slot is (the path it will hold once a restored file arrives), and the way
    // back into it.
    juce::String statePath (int slot) const;
    juce::String folder (int slot) const;
    void restoreSettings (int slot, const juce::String& folder, bool use);
    void restoreLoop (int slot, const juce::String& path); // empty: the slot was saved empty

    // The start loops ("synth:N") fill the slots that are empty; true when one was filled.
    bool fillEmptyWithStartLoops (float sensitivity, bool split);

    void dropPendingResults() noexcept { aliveToken.reset(); }
    size_t numRetired() const noexcept { return retired.size(); }

    // Runs fn while holding the lock the audio thread tries (as a publish does, only longer).
    template <typename Fn> void whilePublishedLocked (Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType lock (publishedLock);
        fn();
    }

    //==============================================================================
    // Audio thread: the published loops, when the lock is free (else last block's stay).
    void takeLoops (std::array<const gk::LoopData*, kSlots>& audioLoops) const noexcept;

private:
    struct Slot
    {
        gk::LoopPtr loop;
        juce::Array<juce::File> files;
        juce::String folder;
        int index = -1;
        bool use = true;
        int ticket = 0;
        juce::String pendingName;
        juce::String missing;     // see SlotInfo
        juce::String restorePath; // a file being reloaded from a saved state, until it arrives
        int kitTicket = 0;        // the ticket of this slot's SLUMPA KIT load, 0 when none
    };

    static bool valid (int s) noexcept { return s >= 0 && s < kSlots; }
    void publish();
    void pruneRetired();
    void retire (gk::LoopPtr loop);
    int supersede (int slot); // a newer load or a clear replaces whatever is loading into the slot
    void onLoadFinished (int slot, int ticket, gk::LoopPtr result, InstallMode mode);
    void finishKitLoad (int slot, bool loaded);
    void scanFolder (int slot, const juce::File& folder, const juce::File& select);
    void emptySlot (int slot); // folder and use flag stay
    void markMissing (int slot, const juce::File& file);

    juce::ThreadPool& pool;
    PublishedState& published;
    Listener& listener;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    std::array<Slot, kSlots> slots;
    std::vector<std::pair<gk::LoopPtr, double>> retired; // with the time they left their slot
    int kitLoaded = 0;

    mutable juce::SpinLock publishedLock;
    std::array<const gk::LoopData*, kSlots> publishedLoops{};
};
