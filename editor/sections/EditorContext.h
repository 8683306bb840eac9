#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class GruskProcessor;
class UndoRouting;

// What every section of the window shares: the processor, the undo routing of "Ångra", and the
// content's own actions (overlays, the status line's messages).
struct EditorContext
{
    GruskProcessor& proc;
    UndoRouting& undo;
    std::function<void()> toggleLibrary;
    std::function<void()> showLibrary;
    std::function<void()> toggleSoundMap;
    std::function<void()> showAbout;
    // A message in the status line that stays readable for a few seconds.
    std::function<void (const juce::String& text, bool warning)> showMessage;
};
