// Message-thread work: the 33 ms timer ("dela" re-slicing and RULLEN) and the asynchronous update
// the audio thread triggers (mod wheel, MIDI BYGG BEAT, saving a RUNDGÅNG bar).
#include "plugin/GruskProcessor.h"

#include "engine/patterns/Rullen.h"
#include "library/UserFolders.h"

void GruskProcessor::timerCallback()
{
    const bool dela = parameters.getRawParameterValue ("dela")->load() > 0.5f;
    if (dela != delaSeen)
    {
        delaSeen = dela;
        reslice();
    }

    // The audio thread drops its reference at the end of a preview; the last one goes here.
    if (!previewing.load() && previewHold != nullptr)
    {
        const juce::SpinLock::ScopedTryLockType lock (previewLock);
        if (lock.isLocked() && previewBuffer == nullptr)
            previewHold.reset();
    }

    rollTick();
}

void GruskProcessor::rollTick()
{
    const float r = parameters.getRawParameterValue ("rulle")->load();
    const bool locked = parameters.getRawParameterValue ("lasgroove")->load() > 0.5f;
    if (locked || !(playingNow.load() || playSelf.load()) || r <= 0.001f)
    {
        lastRollBar = -1.0;
        return;
    }

    // The bar index turns 0.6 quarter notes before each bar line, so the change is heard on the one.
    const double bar = std::floor ((ppqNow.load() + 0.6) / 4.0);
    if (bar == lastRollBar)
        return;
    const double previous = lastRollBar;
    lastRollBar = bar;
    if (previous < 0.0)
        return; // the first bar after starting only arms RULLEN

    const auto loops = slotLoops();
    const auto use = slotUse();
    auto work = copyLivePattern();
    const auto result = gk::rullenBar (work, loops, use, r, (long long) bar, random, laneHistory);
    if (result.count <= 0)
        return;

    {
        const juce::SpinLock::ScopedLockType lock (patternLock);
        for (int m = 0; m < gk::kNumLanes; ++m)
            if (!livePattern.lanes[m].lock)
                std::copy (std::begin (work.lanes[m].steps), std::end (work.lanes[m].steps),
                           std::begin (livePattern.lanes[m].steps));
        ++patternVersion;
    }
    rollCount += result.count;
    rollLane = result.lastLane;
}

void GruskProcessor::handleAsyncUpdate()
{
    const float wheel = modWheel.exchange (-1.0f);
    if (wheel >= 0.0f)
        setParameterPlain ("xfade", wheel);

    if (buildRequested.exchange (false))
        buildBeat (false);

    if (rundgangState.load() == 3)
        saveRundgang();
}

void GruskProcessor::clickRundgang() noexcept
{
    int expected = 0;
    if (!rundgangState.compare_exchange_strong (expected, 1) && (expected == 1 || expected == 2))
        rundgangState.compare_exchange_strong (expected, 0);
}

juce::File GruskProcessor::rundgangFolder()
{
    return gk::musicFolder().getChildFile ("GRUSK").getChildFile ("Rundgang");
}

void GruskProcessor::saveRundgang()
{
    const auto folder = rundgangFolder();
    folder.createDirectory();

    const auto name = "rundgang-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "-" +
                      juce::String (juce::roundToInt (captureBpm)) + "bpm.wav";
    const auto file = folder.getChildFile (name);

    bool ok = false;
    if (auto stream = std::unique_ptr<juce::FileOutputStream> (file.createOutputStream()))
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), captureRate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns the stream now
            const int n = juce::jmin (captureLength, captureBuffer.getNumSamples());
            ok = n < 1 || writer->writeFromAudioSampleBuffer (captureBuffer, 0, n);
            writer.reset();
        }
    }

    rundgangState = 0;
    if (!ok)
    {
        file.deleteFile();
        rundgangError = "Kunde inte spara takten i " + folder.getFullPathName();
        ++uiVersion;
        return;
    }
    ++uiVersion;
    lastRundgangFile = file;
    loadFile (3, file);
}
