#pragma once

#include "editor/widgets/DragOutButton.h"

// DRA MIDI: drags a MIDI file out to the DAW; a click shows the file in the file manager. getFile
// makes the file when a drag starts and on every click; a file that does not exist means there is
// nothing to drag (no drag starts, nothing is shown).
class MidiDragButton : public kv::DragOutButton
{
public:
    explicit MidiDragButton (const juce::String& text = "DRA MIDI");

    std::function<juce::File()> getFile;

protected:
    juce::File produceFile() override { return getFile ? getFile() : juce::File(); }
    bool canProduceFile() const override { return getFile != nullptr; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDragButton)
};
