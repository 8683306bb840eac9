/*
 * Turns the processor's live pattern into a standard MIDI file in a fixed music subfolder.
 * settingsFor gathers the processor state that note generation depends on. save checks that the
 * pattern yields notes, reserves a fresh file name stamped with bank and time, writes the file,
 * and deletes it again if any write step fails.
 */
#include "editor/sections/PatternMidiExport.h"

#include "capture/GuldExport.h"
#include "library/UserFolders.h"
#include "plugin/GruskProcessor.h"
#include "plugin/ParameterIds.h"
#include "sprak/Sprak.h"

namespace patternmidi
{
gk::PatternMidiSettings settingsFor (const GruskProcessor& processor)
{
    gk::PatternMidiSettings set;
    set.bpm = processor.published().tempoBpm.load (std::memory_order_relaxed);
    set.sampleRate = processor.getPreparedSampleRate();
    if (const auto* seed = processor.parameters.getRawParameterValue (gk::pid::seed))
        set.seed = juce::jmax (1, juce::roundToInt (seed->load()));
    set.loops = processor.loopSlots().loops();
    for (int lane = 0; lane < gk::kNumLanes; ++lane)
        set.trackNames[(size_t) lane] = sprak::tr (gk::groupName[lane]);
    return set;
}

juce::File folder()
{
    return gk::musicFolder().getChildFile ("Vindskafte").getChildFile ("GRUSK MIDI");
}

juce::File save (const GruskProcessor& processor)
{
    // One copy serves both the emptiness check and the write, so both see the same pattern.
    const auto pattern = processor.copyLivePattern(); // under the pattern lock
    const auto set = settingsFor (processor);
    if (gk::patternNotes (pattern, set).empty())
        return {};

    // Edited bank 0 gives "A", bank 1 gives "B".
    const auto bank = juce::String::charToString ((juce::juce_wchar) ('A' + processor.patterns().editedBank()));
    const auto file = kv::reserveFreshFile (
        folder(), "GRUSK MIDI " + bank + " " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S"), ".mid");
    // An empty File means no name could be reserved.
    if (file == juce::File())
        return {};

    bool ok = false;
    {
        // Scoped so the stream is closed before the file may be deleted below.
        juce::FileOutputStream out (file);
        // Each step must succeed in turn; writeTo with 1 writes a type 1 (multi-track) MIDI file.
        ok = out.openedOk() && out.setPosition (0) && out.truncate().wasOk() &&
             gk::patternMidiFile (pattern, set).writeTo (out, 1);
        out.flush();
        // Errors from the flush show in the stream status, so ok is checked once more after it.
        ok = ok && out.getStatus().wasOk();
    }
    if (!ok)
    {
        file.deleteFile();
        return {};
    }
    return file;
}
} // namespace patternmidi
