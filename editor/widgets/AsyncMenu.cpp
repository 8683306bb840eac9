/*
 * Routes a popup menu to standIn when one is set, otherwise to JUCE's asynchronous menu at the
 * target or at the mouse.
 */
#include "editor/widgets/AsyncMenu.h"

void AsyncMenu::show (juce::PopupMenu menu, juce::Component& target, Result result, Place place)
{
    juce::Component::SafePointer<juce::Component> alive (&target);
    auto answer = [alive, result = std::move (result)] (int id)
    {
        // Unlike PopupPresenter, 0 for a dismissed menu is passed on; only a destroyed target
        // silences the answer.
        if (alive != nullptr && result)
            result (id);
    };
    if (standIn)
    {
        standIn (menu, answer);
        return;
    }
    auto options = juce::PopupMenu::Options().withTargetComponent (&target);
    if (place == Place::atMouse)
        options = options.withMousePosition();
    menu.showMenuAsync (options, answer);
}
