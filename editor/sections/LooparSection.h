#pragma once

#include "editor/sections/Section.h"

#include "editor/sections/SlotView.h"
#include "editor/widgets/DiceButton.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// LOOPAR: the library and kit buttons, DELA FÖRST, HÄMTA TROMB, the four slots, and the status line
// (transport, tempo, voices; or for a few seconds a message such as HÄMTA TROMB's result).
class LooparSection : public Section
{
public:
    explicit LooparSection (EditorContext& context);

    // The status the content composes every tick; a message shown with showMessage outlasts it.
    void setStatus (const juce::String& text, bool warning);
    void showMessage (const juce::String& text, bool warning);
    void tick();
    // After a uiVersion change: each slot's PÅ follows its use flag, and the slots repaint.
    void refreshSlots();
    SlotView& slotView (int slot) { return *slotViews[(size_t) slot]; }
    const juce::String& shownStatus() const noexcept { return shownText; }

    void paint (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 90, 1256, 180 };
    static inline const juce::Rectangle<int> kStatus{ 572, 96, 300, 22 };
    static constexpr int kMessageTicks = 120; // about 4 s

private:
    juce::TextButton library{ "BIBLIOTEK" }, split, tromb;
    DiceButton kit{ "SLUMPA KIT" };
    std::unique_ptr<juce::ButtonParameterAttachment> splitAttachment;
    std::array<std::unique_ptr<SlotView>, 4> slotViews;

    juce::String status, shownText;
    bool statusWarning = false, shownWarning = false;
    int messageTicksLeft = 0;
};
