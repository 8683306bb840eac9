/*
 * Builds the plugin window and keeps it in step with the processor by polling. The constructor
 * wires the sections' shared context, the GULD timeline's callbacks and the hidden overlays. It
 * then starts a 33 ms timer whose tick compares the published version counters with the last ones
 * seen and refreshes only what changed. Step selection flows from selectStep into the inspector
 * and, while the sound map is shown, into followSelectedStep. pickSlice writes the chosen slice
 * back through editLivePattern.
 */
#include "editor/GruskContent.h"

#include "editor/look/GkColours.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"

#include <cmath>

namespace
{
constexpr int kTickMs = 33;
// At 33 ms per tick, 16 ticks come to 528 ms.
constexpr int kStaleTicks = 16; // about half a second without an audio block

const kv::GuldPalette kGuldPalette{ GkColours::panel, GkColours::line,   GkColours::sodium.withAlpha (0.8f),
                                    GkColours::cold,  GkColours::sodium, GkColours::text,
                                    GkColours::muted, GkColours::cold };
} // namespace

// undoRouting is declared before context, so it already exists when context takes it. The lambdas
// touch about and loopar only when called, which happens after construction.
GruskContent::GruskContent (GruskProcessor& processor)
    : proc (processor)
    , context{ processor,
               undoRouting,
               [this] { toggleLibrary(); },
               [this] { showLibrary(); },
               [this] { toggleSoundMap(); },
               [this]
               {
                   about.show();
                   about.toFront (false);
               },
               [this] (const juce::String& text, bool warning) { loopar.showMessage (text, warning); } }
    , guld (processor.recorder, kGuldPalette)
    , about ("GRUSK", sprak::trU ("loop-kaos · bygge ") + "1")
{
    setUpLookAndFeel();

    for (auto* c : std::initializer_list<juce::Component*>{ &header, &loopar, &beatet, &inspektor, &groove, &friktion,
                                                            &knasigt, &live, &guld })
        addAndMakeVisible (c);
    guld.setBounds (kGuld);
    guld.name = "GRUSK";
    // The lane is clamped so that an out-of-range index still names a real group.
    guld.laneName = [] (int lane) { return sprak::trU (gk::groupName[juce::jlimit (0, gk::kNumLanes - 1, lane)]); };
    guld.laneCount = gk::kNumLanes;
    guld.bookmarkCount = PatternMemory::kBookmarks;
    // The timeline receives each bookmark as its recorder position paired with its valid flag.
    guld.bookmarkAt = [this] (int i)
    {
        const auto& b = proc.patterns().bookmarkAt (i);
        return std::make_pair (b.recorderPosition, b.valid);
    };
    guld.onBookmark = [this] { proc.bookmark(); };
    guld.onRecall = [this] (int i) { proc.recall (i); };

    soundMap.setBounds (kSoundMap);
    soundMap.onPick = [this] (int loop, int slice) { pickSlice (loop, slice); };
    soundMap.onClose = [this] { soundMap.setVisible (false); };
    library.setBounds (kLibrary);
    library.onClose = [this] { toggleLibrary(); };
    // These overlays start hidden and become visible only through the toggle and show methods.
    addChildComponent (soundMap);
    addChildComponent (library);
    addChildComponent (about);

    for (int lane = 0; lane < gk::kNumLanes; ++lane)
        beatet.laneRow (lane).onSelect = [this] (int l, int step) { selectStep (l, step); };
    // The initial selection makes the highlighted step and the inspector agree from the first
    // frame.
    selectStep (0, 0);

    tooltip.setName ("tooltip");
    tooltip.setAlwaysOnTop (true);

    setSize (kDesignWidth, kDesignHeight);
    // The first tick runs before the timer starts, so the status line and sections are filled
    // before the first paint.
    tick();
    startTimer (kTickMs);
}

GruskContent::~GruskContent()
{
    // The timer stops first so that no tick runs during teardown. The look-and-feel is detached
    // before its member is destroyed after this body.
    stopTimer();
    setLookAndFeel (nullptr);
}

void GruskContent::setUpLookAndFeel()
{
    struct Entry
    {
        int id;
        juce::Colour colour;
    };
    const Entry table[]{
        { juce::ResizableWindow::backgroundColourId, GkColours::ground },
        { juce::TextButton::buttonColourId, GkColours::raised },
        { juce::TextButton::buttonOnColourId, GkColours::sodium },
        { juce::TextButton::textColourOffId, GkColours::text },
        { juce::TextButton::textColourOnId, GkColours::ground },
        { juce::ComboBox::backgroundColourId, GkColours::raised },
        { juce::ComboBox::textColourId, GkColours::text },
        { juce::ComboBox::outlineColourId, GkColours::line2 },
        { juce::ComboBox::arrowColourId, GkColours::sodium },
        { juce::PopupMenu::backgroundColourId, GkColours::panel },
        { juce::PopupMenu::textColourId, GkColours::text },
        { juce::PopupMenu::highlightedBackgroundColourId, GkColours::sodium },
        { juce::PopupMenu::highlightedTextColourId, GkColours::ground },
        { juce::PopupMenu::headerTextColourId, GkColours::muted },
        { juce::Slider::rotarySliderFillColourId, GkColours::sodium },
        { juce::Slider::textBoxTextColourId, GkColours::text },
        { juce::Slider::textBoxBackgroundColourId, GkColours::raised },
        { juce::Slider::textBoxOutlineColourId, GkColours::line2 },
        { juce::Label::textColourId, GkColours::text },
        { juce::ListBox::backgroundColourId, GkColours::panel },
        { juce::ScrollBar::thumbColourId, GkColours::line2 },
        { juce::ToggleButton::textColourId, GkColours::text },
        { juce::ToggleButton::tickColourId, GkColours::sodium },
        { juce::TooltipWindow::backgroundColourId, GkColours::raised },
        { juce::TooltipWindow::textColourId, GkColours::text },
        { juce::TooltipWindow::outlineColourId, GkColours::line2 },
    };
    for (const auto& e : table)
        lookAndFeel.setColour (e.id, e.colour);
    setLookAndFeel (&lookAndFeel);
}

void GruskContent::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::ground);
}

//==============================================================================
void GruskContent::toggleLibrary()
{
    // Hiding the library also stops any preview it started.
    if (library.isVisible())
    {
        library.setVisible (false);
        proc.stopPreview();
    }
    else
        showLibrary();
}

void GruskContent::showLibrary()
{
    library.setVisible (true);
    library.toFront (false);
}

void GruskContent::toggleSoundMap()
{
    // The map is rebuilt on every toggle, whether it opens or closes, so it shows current contents
    // when it opens.
    soundMap.rebuild();
    soundMap.setVisible (!soundMap.isVisible());
    if (soundMap.isVisible())
    {
        soundMap.toFront (false);
        followSelectedStep();
    }
    // The inspector is refreshed in both cases.
    inspektor.getInspector().refresh();
}

void GruskContent::followSelectedStep()
{
    const auto& inspector = inspektor.getInspector();
    // Both lane and step are clamped so the pattern indexing below stays in range.
    const int lane = juce::jlimit (0, gk::kNumLanes - 1, inspector.getLane());
    const int step = juce::jlimit (0, gk::kMaxSteps - 1, inspector.getStep());
    const auto pattern = proc.copyLivePattern();
    const auto& selected = pattern.lanes[lane].steps[step];
    soundMap.setTitle (sprak::trU (gk::groupName[lane]) + sprak::trU (" steg ") + juce::String (step + 1));
    // An unused step highlights nothing, passing -1 for both loop and slice.
    soundMap.setPicked (selected.on ? selected.ref.loop : -1, selected.on ? selected.ref.slice : -1);
}

void GruskContent::pickSlice (int loop, int slice)
{
    // The selected step plays the picked slice; one "Ångra" takes it back.
    const auto& inspector = inspektor.getInspector();
    const int lane = juce::jlimit (0, gk::kNumLanes - 1, inspector.getLane());
    const int step = juce::jlimit (0, gk::kMaxSteps - 1, inspector.getStep());
    // lane, step, loop and slice are captured by value, not the inspector reference.
    proc.editLivePattern (true,
                          [=] (gk::Pattern& p)
                          {
                              auto& s = p.lanes[lane].steps[step];
                              s.on = true;
                              s.ref = { loop, slice };
                          });
}

void GruskContent::selectStep (int lane, int step)
{
    // Only the chosen lane shows a selected step; every other row is cleared with -1.
    for (int l = 0; l < gk::kNumLanes; ++l)
        beatet.laneRow (l).setSelectedStep (l == lane ? step : -1);
    auto& inspector = inspektor.getInspector();
    inspector.setSelection (lane, step);
    inspector.refresh();
    if (soundMap.isVisible())
        followSelectedStep();
}

void GruskContent::showMessageBox (const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "GRUSK", sprak::trForst (text), {},
                                            this);
}

//==============================================================================
void GruskContent::tick()
{
    const auto& published = proc.published();

    // The seen counters start at -1, so the first tick refreshes everything.
    if (const int ui = published.uiVersion.load(); ui != uiVersionSeen)
    {
        uiVersionSeen = ui;
        loopar.refreshSlots();
        beatet.refreshBank();
        beatet.refreshLanes();
        if (soundMap.isVisible())
            soundMap.rebuild();
    }

    // A pattern change refreshes the lanes, the inspector and the groove section, and also
    // re-syncs the sound map if it is open.
    if (const int version = published.patternVersion.load(); version != patternVersionSeen)
    {
        patternVersionSeen = version;
        beatet.refreshBank();
        beatet.refreshLanes();
        inspektor.getInspector().refresh();
        groove.patternChanged (proc.copyLivePattern());
        if (soundMap.isVisible())
            followSelectedStep();
    }

    // Only non-empty messages open a box.
    if (const auto message = proc.takeMessage(); message.isNotEmpty())
        showMessageBox (message);

    header.tick();
    loopar.tick();
    beatet.tick();
    groove.tick();
    friktion.tick();
    knasigt.tick();
    live.tick();
    composeStatus();
}

void GruskContent::composeStatus()
{
    const auto& published = proc.published();
    const auto blocks = published.blocksProcessed.load();
    // The counter grows while the processed-block count stands still and resets on any new block.
    // Example: after 16 unchanged ticks the status line warns.
    staleTicks = blocks == blocksSeen ? staleTicks + 1 : 0;
    blocksSeen = blocks;

    using sprak::trU;
    const bool stale = staleTicks >= kStaleTicks;
    // A stale host outranks every transport state.
    const juce::String transport = stale                          ? trU ("DAW:EN ANROPAR INTE PLUGINET")
                                   : published.hostPlaying.load() ? trU ("DAW SPELAR")
                                   : proc.playingSelf()           ? trU ("SPELAR SJÄLV")
                                                                  : trU ("STOPPAD");
    const double position = published.positionQuarterNotes.load();
    // Example: a position of 9.5 quarter notes gives bar 3 and beat (fmod 1.5) + 1 = 2, shown as
    // "3.2". A position of -2 shows bar 1, beat 1.
    const int bar = (int) (position / 4.0) + 1;
    const int beat = (int) std::fmod (juce::jmax (position, 0.0), 4.0) + 1;
    const auto text = trU ("BYGGE") + " 1" + trU ("  ·  ") + transport + trU ("  ·  takt ") + juce::String (bar) + "." +
                      juce::String (beat) + trU ("  ·  ") + juce::String ((int) published.tempoBpm.load()) + " BPM" +
                      trU ("  ·  ") + juce::String (published.soundingVoices.load()) + trU (" röster");
    status = text;
    statusWarning = stale;
    // The warning flag travels with the text, so the section can mark a stale host.
    loopar.setStatus (text, stale);
}
