/*
 * Implements the slot-view test helpers. It saves and restores the language flags, and builds
 * synthetic mouse and wheel events. It also captures painted texts, detects leftover Swedish,
 * measures output peak with the transport stopped, and writes folders of click loops.
 */
#include "tests/editor/SlotTestSupport.h"

#include "Capture.h"

namespace gk::test
{
LanguageScope::LanguageScope (bool english)
    : wasLoaded (sprak::laddat())
    , wasEnglish (sprak::lage())
{
    // Forces loaded and the chosen language; the destructor restores both recorded values.
    sprak::laddat() = true;
    sprak::lage() = english;
}

LanguageScope::~LanguageScope()
{
    sprak::laddat() = wasLoaded;
    sprak::lage() = wasEnglish;
}

juce::MouseEvent mouseAtPoint (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                               int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The press point equals the position and the drag flag is false, so the event reads as a
    // plain click without movement.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, position, now, clicks, false);
}

juce::MouseWheelDetails wheelBy (float deltaY)
{
    juce::MouseWheelDetails w;
    // Every field is set explicitly, so no member is left uninitialised.
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

juce::StringArray paintedTexts (juce::Component& component)
{
    juce::StringArray texts;
    // Only the text of each captured entry is kept, in capture order.
    for (const auto& t : gkdump::captureWindow (component, component).texts)
        texts.add (t.text);
    return texts;
}

bool painted (const juce::StringArray& texts, const juce::String& part)
{
    for (const auto& t : texts)
        if (t.contains (part))
            return true;
    return false;
}

bool looksSwedish (const juce::String& text)
{
    // Short words carry spaces, such as " av ", so they match the whole word and not the same
    // letters inside another word.
    static const char* const words[] = { "bitar",     " av ",     "scrolla", "laddar",     "Dra in", "saknas",
                                         "LJUDKARTA", "klick",    "lyssna",  "MÖRKT",      "LJUST",  "KLINGAR",
                                         "BIBLIOTEK", " ljud",    "Läser",   "LADDA",      "ALLA",   "FAVORITER",
                                         "TRUMMOR",   "ÖVRIGT",   "Tryck",   "IMPORTERA",  "SLUMPA", "RENSA",
                                         "TYST",      "PÅ",       "Töm",     "plats",      "Filen",  "mappen",
                                         "Mappen",    "hoppades", " bit ",   "Biblioteket" };
    // Any å, ä or ö counts before the word list is tried.
    if (text.containsAnyOf (juce::String::fromUTF8 ("åäöÅÄÖ")))
        return true;
    for (const char* w : words)
        if (text.contains (juce::String::fromUTF8 (w)))
            return true;
    return false;
}

float peakWhileStopped (GruskProcessor& p, int blocks)
{
    TestPlayHead head;
    // With the transport stopped, the processor is prepared at 48 kHz with 512-sample blocks.
    head.playing = false;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    float peak = 0.0f;
    runBlocks (p, head, blocks, 512, 48000.0,
               [&peak] (int, const juce::AudioBuffer<float>& out, const juce::MidiBuffer&)
               { peak = juce::jmax (peak, out.getMagnitude (0, out.getNumSamples())); });
    // Detaches the stack-local play head before it goes out of scope.
    p.setPlayHead (nullptr);
    return peak;
}

juce::File writeLoopFolder (const juce::File& folder, int count, const juce::String& stem, double seconds)
{
    folder.createDirectory();
    for (int i = 1; i <= count; ++i)
        writeClickLoop (folder.getChildFile (stem + " " + juce::String (i) + ".wav"), seconds, 2, i);
    return folder;
}
} // namespace gk::test
