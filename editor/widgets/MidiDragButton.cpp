/*
 * Sets onSaved so that a click reveals the made file to the user.
 */
#include "editor/widgets/MidiDragButton.h"

MidiDragButton::MidiDragButton (const juce::String& text)
    : kv::DragOutButton (text)
{
    onSaved = [] (const juce::File& file) { file.revealToUser(); };
}
