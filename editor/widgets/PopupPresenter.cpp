/*
 * Default menu and notice functions: the menu forwards only a real item to chosen, and the notice
 * opens a non-blocking information box.
 */
#include "editor/widgets/PopupPresenter.h"

void PopupPresenter::showMenuAsyncAt (juce::PopupMenu menu, juce::Component& target, Chosen chosen)
{
    juce::Component::SafePointer<juce::Component> alive (&target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [alive, chosen = std::move (chosen)] (int itemId)
                        {
                            // Item 0 means the menu was dismissed; a deleted target also drops the
                            // answer.
                            if (itemId != 0 && alive != nullptr && chosen)
                                chosen (itemId);
                        });
}

void PopupPresenter::showNoticeAsync (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, text);
}
