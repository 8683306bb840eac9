#include "editor/widgets/AsyncChooser.h"

void AsyncChooser::open (const Request& request, Answer answer)
{
    last = request;
    waiting = true;
    auto finish = [this, answer = std::move (answer)] (const juce::File& chosen)
    {
        waiting = false;
        if (chosen != juce::File() && answer)
            answer (chosen);
    };

    chooser.reset(); // a dialog still open is closed and answers nothing
    if (standIn)
    {
        standIn (last, finish);
        return;
    }
    chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns);
    // The chooser is owned here, so its answer cannot outlive this object.
    chooser->launchAsync (request.flags, [finish] (const juce::FileChooser& fc) { finish (fc.getResult()); });
}
