#include "editor/widgets/DragOutButton.h"

namespace kv
{
DragOutButton::DragOutButton (const juce::String& text)
    : juce::TextButton (text)
{
    startExternalDrag = [] (const juce::String& item, juce::Component& source, std::function<void()> finished)
    {
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (item), false, &source,
                                                                           std::move (finished));
    };
}

DragOutButton::~DragOutButton() = default;

juce::String DragOutButton::dragItemFor (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    // X11 hands text/uri-list on as given, and a bare path becomes "file://" + path with its blanks
    // and other reserved characters unescaped, which strict receivers refuse. An escaped URI is
    // passed through as it is.
    return juce::URL (file).toString (false);
#else
    return file.getFullPathName();
#endif
}

int DragOutButton::distanceFromPress (const juce::MouseEvent& e)
{
    return juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition));
}

juce::File DragOutButton::produceFile()
{
    return makeFile ? makeFile() : juce::File();
}

void DragOutButton::fileClicked (const juce::File& file)
{
    if (onSaved)
        onSaved (file);
}

void DragOutButton::mouseDown (const juce::MouseEvent& e)
{
    // A new gesture: whatever an earlier drag left behind (a platform that never reported its end) is
    // over, since the pointer is back with this window.
    dragging = false;
    triedThisGesture = false;
    juce::TextButton::mouseDown (e);
}

void DragOutButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    if (dragging || triedThisGesture || distanceFromPress (e) < kDragStartPixels || !canProduceFile())
        return;

    dragging = true;
    triedThisGesture = true;
    const auto file = produceFile();
    if (!file.existsAsFile() || !startExternalDrag)
    {
        dragging = false;
        return;
    }

    const int serial = ++dragSerial;
    juce::Component::SafePointer<DragOutButton> self (this);
    const bool started = startExternalDrag (dragItemFor (file), *this,
                                            [self, serial]
                                            {
                                                if (auto* button = self.getComponent())
                                                    button->dragFinished (serial);
                                            });
    // A refused drag never calls back: without this the button would ignore every drag from now on.
    if (!started && serial == dragSerial)
        dragging = false;
}

void DragOutButton::dragFinished (int serial)
{
    if (serial == dragSerial)
        dragging = false;
}

void DragOutButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
    if (distanceFromPress (e) > kClickPixels)
        return; // a drag: its end is reported by the platform
    if (getLocalBounds().contains (e.getPosition()) && canProduceFile())
    {
        const auto file = produceFile();
        if (file.existsAsFile())
            fileClicked (file);
    }
    dragging = false;
}
} // namespace kv
