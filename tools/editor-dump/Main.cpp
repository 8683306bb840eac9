// grusk-editor-dump: the GRUSK editor without a display. Builds the processor and its editor on a
// headless window, lets the host's audio and timers run for a while, and writes what the window
// shows: a picture, every component, every painted text; with --measure, what it cost.
#include "Capture.h"
#include "ComponentDump.h"
#include "DumpOptions.h"
#include "HeadlessWindow.h"
#include "HostAudioThread.h"
#include "Json.h"
#include "MessageLoop.h"
#include "ScopedLanguageSetting.h"

#include "plugin/GruskProcessor.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace gkdump;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Mean, 95th percentile and maximum of a list of figures.
struct Summary
{
    double mean = 0.0, p95 = 0.0, max = 0.0;
};

// Takes a copy and sorts it. The 95th percentile is the value at index ceil(0.95 n) - 1: for n =
// 20 that is index 18, and for n = 1 it is index 0. An empty list gives all zeros.
Summary summarise (std::vector<double> v)
{
    Summary s;
    if (v.empty())
        return s;
    std::sort (v.begin(), v.end());
    for (double x : v)
        s.mean += x;
    s.mean /= (double) v.size();
    s.p95 = v[(size_t) std::min (v.size() - 1, (size_t) std::ceil (0.95 * (double) v.size()) - 1)];
    s.max = v.back();
    return s;
}

juce::String ms (double x)
{
    // Times under 10 ms get three decimals and longer ones get one: 2.5 gives "2.500 ms" and 12.34
    // gives "12.3 ms".
    return juce::String (x, x < 10.0 ? 3 : 1) + " ms";
}

// Sets a parameter by ID to a plain value (or a choice's label) through the host-notifying setter.
juce::String setParameter (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    // The search by ID is linear, and parameters without an ID are skipped.
    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr || withId->getParameterID() != id)
            continue;

        float normalised = 0.0f;
        const auto t = value.trim();
        // Any non-empty text made only of digits, points, signs and e counts as numeric and is
        // read with getFloatValue.
        const bool numeric = t.isNotEmpty() && t.containsOnly ("0123456789.-+eE");
        // For a ranged parameter the plain value is snapped into its range and then normalised.
        // For example, "50000" on a 20 to 20000 range becomes 20000, which is 1.0.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && numeric)
            normalised = ranged->convertTo0to1 (ranged->getNormalisableRange().snapToLegalValue (t.getFloatValue()));
        else if (numeric)
            normalised = juce::jlimit (0.0f, 1.0f, t.getFloatValue());
        else
        {
            // If the parameter lists value labels, the text must match one of them exactly. A
            // parameter with no labels passes the text straight to getValueForText.
            bool known = false;
            for (const auto& label : p->getAllValueStrings())
                known = known || label == t;
            if (!known && !p->getAllValueStrings().isEmpty())
                return "parameter " + id + " has no value '" + t + "'";
            normalised = p->getValueForText (t);
        }
        // The host-notifying setter tells the parameter's listeners about the change.
        p->setValueNotifyingHost (normalised);
        // An empty string means the value was set.
        return {};
    }
    return "no parameter with the ID '" + id + "'";
}

// Resizes the editor to a width, with the height its constrainer's aspect ratio (or its current
// proportions) gives.
void resizeToWidth (juce::AudioProcessorEditor& editor, int width)
{
    // A fixed aspect ratio from the constrainer comes first, then the current proportions: an
    // 800x400 editor resized to 1200 becomes 1200x600. With neither, the height stays as it is.
    double aspect = 0.0;
    if (auto* c = editor.getConstrainer())
        aspect = c->getFixedAspectRatio();
    if (aspect <= 0.0 && editor.getHeight() > 0)
        aspect = (double) editor.getWidth() / (double) editor.getHeight();
    const int height = aspect > 0.0 ? juce::roundToInt (width / aspect) : editor.getHeight();
    editor.setSize (width, height);
}

bool writeText (const juce::String& target, const juce::String& text)
{
    // "-" means standard output.
    if (target == "-")
    {
        std::cout << text.toStdString() << std::flush;
        return true;
    }
    // Relative paths are taken from the working directory, the parent directory is created, and
    // lines are written with \n.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (target);
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (text, false, false, "\n");
}

int run (const DumpOptions& options)
{
    // The language setting is kept alive until run returns, so it covers the editor's whole life.
    std::unique_ptr<ScopedLanguageSetting> language;
    if (options.language.isNotEmpty())
        language = std::make_unique<ScopedLanguageSetting> (options.language);

    auto processor = std::make_unique<GruskProcessor>();
    // The rate and block size are set before prepareToPlay, as a host sets them.
    processor->setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor->prepareToPlay (options.sampleRate, options.blockSize);

    // Parameters are set before the editor exists, so the editor is built from these values. The
    // first failure ends the run with status 1.
    for (const auto& [id, value] : options.parameters)
    {
        const auto error = setParameter (*processor, id, value);
        if (error.isNotEmpty())
        {
            std::cerr << "grusk-editor-dump: " << error << "\n";
            return 1;
        }
    }

    std::unique_ptr<HostAudioThread> audio;
    if (options.audio)
    {
        // With playBpm above 0 the transport rolls at that tempo; otherwise it stays stopped and
        // reports 120 bpm.
        audio =
            std::make_unique<HostAudioThread> (*processor, options.sampleRate, options.blockSize,
                                               options.playBpm > 0.0 ? options.playBpm : 120.0, options.playBpm > 0.0);
        audio->start();
    }

    // Construction time covers createEditorIfNeeded only.
    const double beforeEditor = now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    const double constructed = now();
    if (editor == nullptr)
    {
        std::cerr << "grusk-editor-dump: the processor made no editor\n";
        // Status 3 is also returned when an output cannot be written.
        return 3;
    }
    // The resize happens before the window exists, so the window starts at the final size.
    if (options.width > 0)
        resizeToWidth (*editor, options.width);

    auto window = std::make_unique<HeadlessWindow> (*editor);
    // The peer's backing image is new, so this first paint covers the whole window.
    const auto first = window->paintPending();
    const double firstPainted = now();

    std::vector<double> messageMs, paintMs, pixels;
    // Each tick runs the message loop for tickMilliseconds (timers and async work) and then paints
    // whatever those asked for, like one frame in a host.
    for (int i = 0; i < options.ticks; ++i)
    {
        messageMs.push_back (pumpFor (options.tickMilliseconds));
        const auto paint = window->paintPending();
        paintMs.push_back (paint.milliseconds);
        pixels.push_back ((double) paint.pixels);
    }

    // Audio stops before the capture and the dumps, so the audio figures cover only the ticks.
    if (audio != nullptr)
        audio->stop();

    const auto& designRoot = findDesignRoot (*editor, options.designClass);
    int status = 0;

    // A capture is made only when a picture or a text list is asked for.
    if (options.png != juce::File() || options.texts.isNotEmpty())
    {
        const auto capture = captureWindow (*editor, designRoot);
        if (options.png != juce::File() && !writePng (capture.image, options.png))
        {
            std::cerr << "grusk-editor-dump: cannot write " << options.png.getFullPathName() << "\n";
            status = 3;
        }
        if (options.texts.isNotEmpty())
        {
            // A name ending in .json gives JSON with one record per line (inline depth 1); any
            // other name gives a table.
            const bool asJson = options.texts.endsWithIgnoreCase (".json");
            if (!writeText (options.texts,
                            asJson ? toJson (textsToVar (capture.texts), 1) : textsToTable (capture.texts)))
            {
                std::cerr << "grusk-editor-dump: cannot write " << options.texts << "\n";
                status = 3;
            }
        }
    }

    if (options.json != juce::File())
    {
        // The var takes these objects by reference count, so no explicit delete follows.
        auto* root = new juce::DynamicObject();
        auto* windowInfo = new juce::DynamicObject();
        windowInfo->setProperty ("class", className (*editor));
        windowInfo->setProperty ("width", editor->getWidth());
        windowInfo->setProperty ("height", editor->getHeight());
        windowInfo->setProperty ("designRoot", className (designRoot));
        // The scale is how many editor pixels one design-root unit covers. A root 1000 wide drawn
        // over 1500 pixels gives 1.5, and a root of zero width gives 1.
        const auto designArea = editor->getLocalArea (&designRoot, designRoot.getLocalBounds().toFloat());
        windowInfo->setProperty (
            "scale", rounded (designRoot.getWidth() > 0 ? designArea.getWidth() / designRoot.getWidth() : 1.0));
        root->setProperty ("window", juce::var (windowInfo));
        root->setProperty ("components", dumpComponents (*editor, designRoot));
        if (!writeText (options.json.getFullPathName(), toJson (juce::var (root), 2)))
        {
            std::cerr << "grusk-editor-dump: cannot write " << options.json.getFullPathName() << "\n";
            status = 3;
        }
    }

    if (options.measure)
    {
        const auto message = summarise (messageMs);
        const auto paint = summarise (paintMs);
        const auto area = summarise (pixels);
        // The whole window's area is the denominator for the repaint percentages below.
        const double windowPixels = (double) editor->getWidth() * editor->getHeight();
        // This counts the ticks whose paint touched any pixel.
        const auto repainted = std::count_if (pixels.begin(), pixels.end(), [] (double p) { return p > 0.0; });
        std::cout << "editor: " << className (*editor) << " " << editor->getWidth() << " x " << editor->getHeight()
                  << ", design root " << className (designRoot) << "\n"
                  << "construction: " << ms (constructed - beforeEditor) << "\n"
                  << "first paint: " << ms (first.milliseconds) << " (" << first.pixels << " px)\n"
                  << "construction to first paint: " << ms (firstPainted - beforeEditor) << "\n"
                  << "ticks: " << options.ticks << " of " << options.tickMilliseconds << " ms, " << repainted
                  << " with a repaint\n"
                  << "message thread per tick (timers, async work): mean " << ms (message.mean) << ", p95 "
                  << ms (message.p95) << ", max " << ms (message.max) << "\n"
                  << "repaint per tick: mean " << ms (paint.mean) << ", p95 " << ms (paint.p95) << ", max "
                  << ms (paint.max) << "; area mean " << juce::String (100.0 * area.mean / windowPixels, 1)
                  << " % of the window, max " << juce::String (100.0 * area.max / windowPixels, 1) << " %\n"
                  << "timers + repaint per tick: mean " << ms (message.mean + paint.mean) << " of "
                  << options.tickMilliseconds << " ms\n";
        // The audio line is printed only when at least one block was processed.
        if (audio != nullptr && audio->blocks() > 0)
            std::cout << "audio: " << audio->blocks() << " blocks of " << options.blockSize << ", mean "
                      << ms (audio->processMilliseconds() / (double) audio->blocks()) << ", worst "
                      << ms (audio->worstBlockMilliseconds()) << "\n";
    }

    // The window goes first because it holds and listens to the editor. The editor and the audio
    // thread both refer to the processor, so they go before it.
    window.reset();
    editor.reset();
    audio.reset();
    // This pairs with the prepareToPlay call made at the start.
    processor->releaseResources();
    processor.reset();
    return status;
}
} // namespace

int main (int argc, char** argv)
{
    DumpOptions options;
    // A parsing error is printed with the usage text and gives status 1.
    const auto error = parseDumpOptions (argc, argv, options);
    if (error.isNotEmpty())
    {
        std::cerr << "grusk-editor-dump: " << error << "\n" << dumpUsage();
        return 1;
    }
    if (options.help)
    {
        std::cout << dumpUsage();
        return 0;
    }

    int status = 0;
    {
        // The GUI initialiser sets up JUCE's message handling for the run. DeletedAtShutdown
        // objects are deleted while it is still alive.
        juce::ScopedJuceInitialiser_GUI gui;
        status = run (options);
        juce::DeletedAtShutdown::deleteAll();
    }
    // The status is 0 on success, 1 for a bad argument or parameter, and 3 when there is no editor
    // or a write failed.
    return status;
}
