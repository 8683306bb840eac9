#include "capture/GuldExport.h"

#include "library/UserFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kv
{
namespace
{
    constexpr int kTicksPerQuarter = 960;
    constexpr int kChunkFrames = 65536; // converted and written piece by piece: ten minutes would be 230 MB

    // Writes through a temporary file so that a failed write never leaves half a file behind.
    template <typename WriteFn> bool writeReplacing (const juce::File& file, WriteFn&& writeTo)
    {
        if (!file.getParentDirectory().createDirectory())
            return false;
        juce::TemporaryFile temp (file);
        {
            auto stream = std::unique_ptr<juce::FileOutputStream> (temp.getFile().createOutputStream());
            if (stream == nullptr || !stream->openedOk())
                return false;
            if (!writeTo (std::move (stream)))
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    double exportBpm (const GuldRecorder& recorder)
    {
        const double bpm = recorder.bpm.load();
        return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    }
} // namespace

juce::File guldFolder (const juce::String& name)
{
    return gk::musicFolder().getChildFile ("Vindskafte").getChildFile (name + " GULD");
}

juce::File guldFile (const juce::String& name, const juce::String& extension, juce::Time when)
{
    return guldFolder (name).getChildFile (name + " GULD " + when.formatted ("%Y-%m-%d %H.%M.%S") + extension);
}

FrameRange exportRange (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd) noexcept
{
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    FrameRange r;
    r.start = std::max (selStart, recorder.oldestFrame (count));
    r.end = std::min (selEnd, count);
    if (recorder.capacity == 0)
        r.end = r.start;
    return r;
}

bool writeGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::File& file)
{
    const auto range = exportRange (recorder, selStart, selEnd);
    if (range.isEmpty() || !(recorder.sampleRate > 0.0))
        return false;

    return writeReplacing (
        file,
        [&] (std::unique_ptr<juce::FileOutputStream> stream)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), recorder.sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns it now

            juce::AudioBuffer<float> chunk (2, (int) std::min<uint64_t> (kChunkFrames, range.length()));
            const int16_t* ring = recorder.audio.data();
            for (uint64_t from = range.start; from < range.end;)
            {
                const int n = (int) std::min<uint64_t> ((uint64_t) chunk.getNumSamples(), range.end - from);
                auto* l = chunk.getWritePointer (0);
                auto* r = chunk.getWritePointer (1);
                for (int i = 0; i < n; ++i)
                {
                    const auto index = (size_t) ((from + (uint64_t) i) % recorder.capacity);
                    l[i] = ring[2 * index] / 32767.0f;
                    r[i] = ring[2 * index + 1] / 32767.0f;
                }
                if (!writer->writeFromAudioSampleBuffer (chunk, 0, n))
                    return false;
                from += (uint64_t) n;
            }
            return writer->flush();
        });
}

bool writeGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, int laneCount,
                    const std::function<juce::String (int)>& laneName, const juce::File& file)
{
    if (!(recorder.sampleRate > 0.0) || recorder.events.empty() || laneCount <= 0)
        return false;

    const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
    const uint64_t first = count > GuldRecorder::kEventCapacity ? count - GuldRecorder::kEventCapacity : 0;
    std::vector<GuldRecorder::Event> picked;
    for (uint64_t k = first; k < count; ++k)
    {
        const auto e = recorder.events[(size_t) (k % GuldRecorder::kEventCapacity)];
        if (e.position >= 0 && (uint64_t) e.position >= selStart && (uint64_t) e.position < selEnd)
            picked.push_back (e);
    }

    const double bpm = exportBpm (recorder);
    const double ticksPerFrame = kTicksPerQuarter * bpm / 60.0 / recorder.sampleRate;

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (kTicksPerQuarter);
    {
        juce::MidiMessageSequence tempo;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
        tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
        midi.addTrack (tempo);
    }
    int notes = 0;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, laneName ? laneName (lane) : juce::String()), 0.0);
        const int channel = lane % 16 + 1;
        for (const auto& e : picked)
        {
            if (e.lane != lane)
                continue;
            const double tick = (double) ((uint64_t) e.position - selStart) * ticksPerFrame;
            const double length = std::max (30.0, e.length * 240.0 * 0.9);
            track.addEvent (juce::MidiMessage::noteOn (channel, e.note, (juce::uint8) e.velocity), tick);
            track.addEvent (juce::MidiMessage::noteOff (channel, e.note, (juce::uint8) 0), tick + length);
            ++notes;
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    if (notes == 0)
        return false;

    return writeReplacing (file, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                           { return midi.writeTo (*stream, 1) && stream->getStatus().wasOk(); });
}

juce::File saveGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name)
{
    const auto file = guldFile (name, ".wav");
    return writeGuldWav (recorder, selStart, selEnd, file) ? file : juce::File();
}

juce::File saveGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                         int laneCount, const std::function<juce::String (int)>& laneName)
{
    const auto file = guldFile (name, ".mid");
    return writeGuldMidi (recorder, selStart, selEnd, laneCount, laneName, file) ? file : juce::File();
}
} // namespace kv
