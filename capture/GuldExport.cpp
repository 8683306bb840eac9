/*
 * Exports a selection of a GuldRecorder as a 24-bit stereo WAV taken from its audio ring, or as a
 * format-1 MIDI file built from its event ring. Each format has a builder that finds what the
 * selection holds (wavRange, guldMidi) and a stream writer (writeWavTo, writeMidiTo). The write*
 * functions replace a given file through a temporary file. The save* functions reserve a fresh
 * name with reserveFreshFile and fill it in place, deleting it on failure. Selections use absolute
 * frame counts, mapped into the ring modulo its capacity.
 */
#include "capture/GuldExport.h"

#include "library/UserFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kv
{
namespace
{
    constexpr int kTicksPerQuarter = 960;
    // Caps the conversion buffer at 2 × 65536 floats (512 KB), however long the selection is.
    constexpr int kChunkFrames = 65536; // converted and written piece by piece: ten minutes would be 230 MB

    // Writes through a temporary file so that a failed write never leaves half a file behind.
    template <typename WriteFn> bool writeReplacing (const juce::File& file, WriteFn&& writeTo)
    {
        // Fails when the target folder cannot be created.
        if (!file.getParentDirectory().createDirectory())
            return false;
        // The temporary file sits next to the target; if it never replaces the target, it is
        // removed when temp goes out of scope.
        juce::TemporaryFile temp (file);
        {
            auto stream = std::unique_ptr<juce::FileOutputStream> (temp.getFile().createOutputStream());
            if (stream == nullptr || !stream->openedOk())
                return false;
            // The inner scope ends before the overwrite, so no stream still held here stays open
            // when the file is moved.
            if (!writeTo (std::move (stream)))
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    // Frames [from, from + n) of the ring as floats: in at most two runs (the ring's end is where the
    // second starts), so the loop does no division per frame.
    void ringToFloat (const GuldRecorder& recorder, uint64_t from, int n, float* left, float* right) noexcept
    {
        constexpr float scale = 1.0f / 32767.0f;
        const int16_t* ring = recorder.audio.data();
        // The ring holds interleaved L,R int16 pairs, so slot k starts at ring[2k].
        auto index = (size_t) (from % recorder.capacity);
        for (int done = 0; done < n;)
        {
            // With capacity 1000, from 1990 and n 30: index is 990, the first run is 10 frames,
            // then 20 from slot 0.
            const int run = (int) std::min<uint64_t> ((uint64_t) (n - done), recorder.capacity - index);
            const int16_t* src = ring + 2 * index;
            for (int i = 0; i < run; ++i)
            {
                left[done + i] = (float) src[2 * i] * scale;
                right[done + i] = (float) src[2 * i + 1] * scale;
            }
            done += run;
            index = 0;
        }
    }

    // Fills a file reserved by reserveFreshFile in place (it is ours and empty, so nothing is replaced
    // and no other export can slip in between); the reservation is given back when the write fails.
    template <typename WriteFn> bool writeIntoReserved (const juce::File& file, WriteFn&& writeTo)
    {
        bool ok = false;
        {
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            // JUCE's FileOutputStream opens at the end of an existing file; seeking to 0 and
            // truncating make the write start from empty.
            if (stream->openedOk() && stream->setPosition (0) && stream->truncate().wasOk())
                ok = writeTo (std::move (stream));
        }
        // On failure the reserved file is deleted, so neither an empty nor a partial file remains.
        if (!ok)
            file.deleteFile();
        return ok;
    }

    juce::File reserveFor (const juce::File& wanted)
    {
        return reserveFreshFile (wanted.getParentDirectory(), wanted.getFileNameWithoutExtension(),
                                 wanted.getFileExtension());
    }

    double exportBpm (const GuldRecorder& recorder)
    {
        const double bpm = recorder.bpm.load();
        // Zero, negative, NaN or infinite tempo falls back to 120 BPM.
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

juce::File reserveFreshFile (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    if (!folder.createDirectory())
        return {};
    constexpr int kMostTries = 1000;
    for (int n = 1; n <= kMostTries; ++n)
    {
        const auto file =
            folder.getChildFile (stem + (n == 1 ? juce::String() : " (" + juce::String (n) + ")") + extension);
        // O_EXCL: the check and the creation are one step, so a concurrent export cannot take it too.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The descriptor is closed at once; the empty file itself is the reservation.
        if (fd >= 0)
        {
            ::close (fd);
            return file;
        }
        // Any error other than an existing name, such as no permission, ends the search.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

FrameRange exportRange (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd) noexcept
{
    // The count is read once, so start and end are clamped against the same snapshot.
    const uint64_t count = recorder.writeCount.load (std::memory_order_acquire);
    FrameRange r;
    r.start = std::max (selStart, recorder.oldestFrame (count));
    // E.g. a selection [100, 5000) with 3000 frames written ends at 3000.
    r.end = std::min (selEnd, count);
    if (recorder.capacity == 0)
        r.end = r.start;
    return r;
}

namespace
{
    bool writeWavTo (const GuldRecorder& recorder, FrameRange range, std::unique_ptr<juce::FileOutputStream> stream)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), recorder.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        // The range is non-empty here, so the chunk holds at least one frame.
        juce::AudioBuffer<float> chunk (2, (int) std::min<uint64_t> (kChunkFrames, range.length()));
        for (uint64_t from = range.start; from < range.end;)
        {
            const int n = (int) std::min<uint64_t> ((uint64_t) chunk.getNumSamples(), range.end - from);
            ringToFloat (recorder, from, n, chunk.getWritePointer (0), chunk.getWritePointer (1));
            // On a failed write the writer is destroyed, closing the stream, and the caller
            // discards or deletes the file.
            if (!writer->writeFromAudioSampleBuffer (chunk, 0, n))
                return false;
            from += (uint64_t) n;
        }
        return writer->flush();
    }

    // The selection's range, or an empty one when nothing of it can be written.
    FrameRange wavRange (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd)
    {
        const auto range = exportRange (recorder, selStart, selEnd);
        // A non-positive or NaN rate yields an empty range, so nothing is written.
        return recorder.sampleRate > 0.0 ? range : FrameRange{};
    }

    // The selection's notes as a format-1 file; no value when it holds none.
    std::optional<juce::MidiFile> guldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd,
                                            int laneCount, const std::function<juce::String (int)>& laneName)
    {
        // The !(x > 0.0) form also rejects a NaN rate.
        if (!(recorder.sampleRate > 0.0) || recorder.events.empty() || laneCount <= 0)
            return {};

        const uint64_t count = recorder.eventCount.load (std::memory_order_acquire);
        // Only the newest kEventCapacity events survive; with capacity 4096 and count 5000,
        // reading starts at 904.
        const uint64_t first = count > GuldRecorder::kEventCapacity ? count - GuldRecorder::kEventCapacity : 0;
        std::vector<GuldRecorder::Event> picked;
        for (uint64_t k = first; k < count; ++k)
        {
            const auto e = recorder.events[(size_t) (k % GuldRecorder::kEventCapacity)];
            // Negative positions are skipped; the selection is half-open, so selEnd itself is
            // excluded.
            if (e.position >= 0 && (uint64_t) e.position >= selStart && (uint64_t) e.position < selEnd)
                picked.push_back (e);
        }

        const double bpm = exportBpm (recorder);
        // At 120 BPM and 48 kHz this is 960 * 2 / 48000 = 0.04 ticks per frame, so 48000 frames
        // after selStart lands on tick 1920, two quarters.
        const double ticksPerFrame = kTicksPerQuarter * bpm / 60.0 / recorder.sampleRate;

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (kTicksPerQuarter);
        {
            juce::MidiMessageSequence tempo;
            // Microseconds per quarter: 120 BPM gives 500000.
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm)), 0.0);
            tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
            midi.addTrack (tempo);
        }
        int notes = 0;
        for (int lane = 0; lane < laneCount; ++lane)
        {
            juce::MidiMessageSequence track;
            track.addEvent (juce::MidiMessage::textMetaEvent (3, laneName ? laneName (lane) : juce::String()), 0.0);
            // Lanes wrap onto channels 1..16, so lane 16 shares channel 1 with lane 0.
            const int channel = lane % 16 + 1;
            for (const auto& e : picked)
            {
                if (e.lane != lane)
                    continue;
                const double tick = (double) ((uint64_t) e.position - selStart) * ticksPerFrame;
                // e.length counts units of 240 ticks (a sixteenth at 960 per quarter), shortened
                // by 0.9 with a 30-tick floor; length 1 gives 216 ticks, 0.1 gives 30.
                const double length = std::max (30.0, e.length * 240.0 * 0.9);
                track.addEvent (juce::MidiMessage::noteOn (channel, e.note, (juce::uint8) e.velocity), tick);
                track.addEvent (juce::MidiMessage::noteOff (channel, e.note, (juce::uint8) 0), tick + length);
                ++notes;
            }
            // Links each note-on to its note-off within the track.
            track.updateMatchedPairs();
            midi.addTrack (track);
        }
        // Lanes and a tempo track alone do not count; without a note there is no file.
        if (notes == 0)
            return {};
        return midi;
    }

    bool writeMidiTo (const juce::MidiFile& midi, std::unique_ptr<juce::FileOutputStream> stream)
    {
        // Format 1, and the stream status is checked as well as writeTo's result.
        return midi.writeTo (*stream, 1) && stream->getStatus().wasOk();
    }
} // namespace

bool writeGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::File& file)
{
    const auto range = wavRange (recorder, selStart, selEnd);
    if (range.isEmpty())
        return false;
    return writeReplacing (file, [&] (auto stream) { return writeWavTo (recorder, range, std::move (stream)); });
}

bool writeGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, int laneCount,
                    const std::function<juce::String (int)>& laneName, const juce::File& file)
{
    const auto midi = guldMidi (recorder, selStart, selEnd, laneCount, laneName);
    if (!midi)
        return false;
    return writeReplacing (file, [&] (auto stream) { return writeMidiTo (*midi, std::move (stream)); });
}

juce::File saveGuldWav (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name)
{
    const auto range = wavRange (recorder, selStart, selEnd);
    if (range.isEmpty())
        return {};
    // Named from the current time; reserveFor adds a " (n)" suffix when that name exists.
    const auto file = reserveFor (guldFile (name, ".wav"));
    // An empty File means the reservation failed, so no write is tried.
    if (file == juce::File() ||
        !writeIntoReserved (file, [&] (auto stream) { return writeWavTo (recorder, range, std::move (stream)); }))
        return {};
    return file;
}

juce::File saveGuldMidi (const GuldRecorder& recorder, uint64_t selStart, uint64_t selEnd, const juce::String& name,
                         int laneCount, const std::function<juce::String (int)>& laneName)
{
    const auto midi = guldMidi (recorder, selStart, selEnd, laneCount, laneName);
    if (!midi)
        return {};
    const auto file = reserveFor (guldFile (name, ".mid"));
    if (file == juce::File() ||
        !writeIntoReserved (file, [&] (auto stream) { return writeMidiTo (*midi, std::move (stream)); }))
        return {};
    return file;
}
} // namespace kv
