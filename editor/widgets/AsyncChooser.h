#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// Opens one asynchronous file chooser at a time and owns it until the next one replaces it (modal loops are off,
// so every chooser answers later, on the message thread). The answer is given only when something was chosen; a
// cancelled dialog, or one replaced or destroyed before it answered, says nothing.
class AsyncChooser
{
public:
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags
    };
    using Answer = std::function<void (const juce::File& chosen)>;

    AsyncChooser() = default;

    void open (const Request& request, Answer answer);

    // Whether a dialog was opened and has not answered yet.
    bool isOpen() const noexcept { return waiting; }
    // What the last dialog was asked (for tests and tools).
    const Request& lastRequest() const noexcept { return last; }

    // Stands in for the dialog where there is no desktop (tests, headless tools): it gets the request and
    // answers through the given function, at once or later.
    std::function<void (const Request&, Answer)> standIn;

private:
    std::unique_ptr<juce::FileChooser> chooser;
    Request last;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE (AsyncChooser)
};
