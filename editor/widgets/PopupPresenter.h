#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

// How a control shows its popup menus and notices. Modal loops are off, so both are asynchronous: the
// default shows the menu at a target component and reports the chosen item ID later (a dismissed menu
// reports nothing), and shows a notice as an information box. Tests and tools swap in their own
// functions to see what would be shown and to choose without a window.
struct PopupPresenter
{
    using Chosen = std::function<void (int itemId)>;
    using MenuFn = std::function<void (juce::PopupMenu menu, juce::Component& target, Chosen chosen)>;
    using NoticeFn = std::function<void (const juce::String& title, const juce::String& text)>;

    MenuFn showMenu = showMenuAsyncAt;
    NoticeFn showNotice = showNoticeAsync;

    // The chosen callback runs only when an item was chosen and the target still exists.
    static void showMenuAsyncAt (juce::PopupMenu menu, juce::Component& target, Chosen chosen);
    static void showNoticeAsync (const juce::String& title, const juce::String& text);
};
