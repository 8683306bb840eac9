#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

// Shows popup menus asynchronously at a component, or at the mouse over it. The chosen item's ID arrives later on the
// message thread (0 when the menu was dismissed), and only while the component still exists.
class AsyncMenu
{
public:
    using Result = std::function<void (int itemId)>;

    AsyncMenu() = default;

    enum class Place
    {
        atComponent,
        atMouse
    };

    void show (juce::PopupMenu menu, juce::Component& target, Result result, Place place = Place::atComponent);

    // Stands in for the menu window where there is no desktop (tests, headless tools): it gets the menu and
    // answers with an item ID, at once or later.
    std::function<void (const juce::PopupMenu&, Result)> standIn;

private:
    JUCE_DECLARE_NON_COPYABLE (AsyncMenu)
};
