#pragma once

#include "editor/sections/LaneRow.h"
#include "editor/sections/Section.h"
#include "editor/widgets/MidiDragButton.h"
#include "editor/widgets/SceneButton.h"

#include <array>
#include <memory>

// BEATET: the eight pattern banks with their menu, the chain (KEDJA, its letters and bar length),
// DRA MIDI, and the six lane rows.
class BeatetSection : public Section
{
public:
    explicit BeatetSection (EditorContext& context);

    // Buttons, chain box and bar length from the processor's pattern memory.
    void refreshBank();
    // The timer's share: the playing bank's mark, the chain's position, the lanes' flashes and playheads.
    void tick();

    LaneRow& laneRow (int lane) { return *laneRows[(size_t) juce::jlimit (0, 5, lane)]; }
    // Every lane row takes a new snapshot of the live pattern.
    void refreshLanes();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    static inline const juce::Rectangle<int> kPanel{ 12, 282, 864, 300 };
    static inline const juce::Rectangle<int> kHint{ 692, 287, 172, 22 };

private:
    void showBankMenu (int bank);

    std::array<std::unique_ptr<SceneButton>, 8> banks;
    juce::TextButton chainOn{ "KEDJA" };
    juce::TextEditor chainEditor;
    juce::ComboBox chainBars;
    MidiDragButton midiDrag;
    std::array<std::unique_ptr<LaneRow>, 6> laneRows;

    int shownPlayingBank = -1, shownChainPosition = -2;
};
