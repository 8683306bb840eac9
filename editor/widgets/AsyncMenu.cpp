#include "editor/widgets/AsyncMenu.h"

void AsyncMenu::show (juce::PopupMenu menu, juce::Component& target, Result result)
{
    juce::Component::SafePointer<juce::Component> alive (&target);
    auto answer = [alive, result = std::move (result)] (int id)
    {
        if (alive != nullptr && result)
            result (id);
    };
    if (standIn)
    {
        standIn (menu, answer);
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), answer);
}
