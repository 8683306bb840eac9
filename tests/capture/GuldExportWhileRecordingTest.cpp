#include "capture/GuldExport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kv;
using gk::test::readWav;
using gk::test::ScopedHome;

namespace
{
// The sample every absolute frame holds, so a frame read back names the frame it came from.
int16_t sampleOf (uint64_t frame)
{
    return (int16_t) ((int) ((frame * 7919u) % 20000u) - 10000);
}

void writeFrames (GuldRecorder& rec, uint64_t frames)
{
    std::vector<float> l (64), r (64);
    for (uint64_t done = 0; done < frames; done += 64)
    {
        const uint64_t first = rec.writeCount.load();
        for (int i = 0; i < 64; ++i)
        {
            l[(size_t) i] = sampleOf (first + (uint64_t) i) / 32767.0f;
            r[(size_t) i] = -l[(size_t) i];
        }
        rec.write (l.data(), r.data(), 64);
    }
}
} // namespace

// The audio thread never waits for an export: it goes on writing while the whole ring is saved, and
// every frame the writer did not reach during the export comes out as it was recorded.
TEST (GuldExportWhileRecording, TheWholeRingIsSavedWhileTheWriterGoesOn)
{
    const ScopedHome home;
    GuldRecorder rec;
    rec.prepare (1000.0); // a ring of 599,040 frames
    writeFrames (rec, rec.capacity + 5000);

    std::atomic<bool> stop{ false };
    std::atomic<uint64_t> written{ 0 };
    std::thread audio (
        [&]
        {
            while (!stop.load())
            {
                writeFrames (rec, 64);
                written += 64;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    while (written.load() == 0)
        std::this_thread::yield(); // the writer runs before the export begins
    const uint64_t before = rec.writeCount.load();
    const uint64_t writtenBefore = written.load();
    const auto file = saveGuldWav (rec, 0, before, "GRUSK");
    const uint64_t writtenDuringExport = written.load() - writtenBefore;
    stop.store (true);
    audio.join();

    ASSERT_TRUE (file.existsAsFile());
    const auto w = readWav (file);
    // The ring as it was when the export began: its start is clamped to what was still stored then.
    const auto length = (uint64_t) w.audio.getNumSamples();
    ASSERT_LE (length, rec.capacity);
    ASSERT_GE (length + writtenDuringExport + 64, rec.capacity);

    // Frames the writer may have overwritten during the export are the oldest ones; all others are exact.
    const uint64_t first = before - length;
    int bad = 0;
    for (uint64_t i = writtenDuringExport + 64; i < length && bad < 5; ++i)
    {
        const auto got = (int16_t) std::lrint (w.audio.getSample (0, (int) i) * 32767.0f);
        if (got != sampleOf (first + i))
        {
            ADD_FAILURE() << "frame " << first + i;
            ++bad;
        }
    }
}
