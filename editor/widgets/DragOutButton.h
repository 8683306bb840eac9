#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kv
{
// A text button that hands a file to other applications: dragging it 6 pixels or more makes the file
// and starts an external drag of it (asynchronous: the message thread goes on while the user drags);
// a click (5 pixels or less, released over the button) makes the file and passes it to onSaved.
//
// One gesture makes the file at most once and tries at most one drag. A drag that the platform refuses
// to start frees the button at once, so a failed drag never leaves it stuck: the next gesture works.
class DragOutButton : public juce::TextButton
{
public:
    explicit DragOutButton (const juce::String& text = {});
    ~DragOutButton() override;

    // Makes the file to hand out; a file that does not exist (or none) means there is nothing to give.
    std::function<juce::File()> makeFile;
    // A click made this file (it exists).
    std::function<void (const juce::File&)> onSaved;

    // The platform's external file drag of one item (dragItemFor the file): starts it and returns whether
    // it started; `finished` is called on the message thread when it ends. Defaults to JUCE's
    // performExternalDragDropOfFiles; tests put a stand-in here.
    using ExternalDrag =
        std::function<bool (const juce::String& item, juce::Component& source, std::function<void()> finished)>;
    ExternalDrag startExternalDrag;

    // What the platform's drag is given for a file: on X11 its escaped file:// URI ("GRUSK%20GULD").
    static juce::String dragItemFor (const juce::File& file);

    // A drag started by this button is under way.
    bool isDragging() const noexcept { return dragging; }

    static constexpr int kDragStartPixels = 6;
    static constexpr int kClickPixels = 5;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    // The file of this gesture; empty when there is no way to make one.
    virtual juce::File produceFile();
    virtual bool canProduceFile() const { return makeFile != nullptr; }
    // A click produced `file` (it exists).
    virtual void fileClicked (const juce::File& file);

private:
    static int distanceFromPress (const juce::MouseEvent& e);
    void dragFinished (int serial);

    bool dragging = false;
    bool triedThisGesture = false; // a drag was tried since the press (started or refused)
    int dragSerial = 0;            // which drag a completion belongs to: the platform may report an old one again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOutButton)
};
} // namespace kv
