/*
 * Tests the editor dump tools on small hand-built component trees. It covers component records in
 * design coordinates, texts captured while painting with their place, font and colour, the joining
 * of glyphs into strings, and JSON output. It also checks a headless window that repaints only
 * dirty areas, a language setting written to a private config folder, and a host audio thread that
 * drives a play head. Tree copies an editor whose design panel is scaled inside its top-level
 * component. Tests built on it run at scales 1 and 0.5, so their results must not depend on the
 * scale.
 */
#include "Capture.h"
#include "ComponentDump.h"
#include "HeadlessWindow.h"
#include "HostAudioThread.h"
#include "Json.h"
#include "MessageLoop.h"
#include "PaintedText.h"
#include "ScopedLanguageSetting.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gkdump;

namespace
{
// UTF-8 byte strings with non-ASCII letters, used to check that labels, combo items, captured
// texts and JSON keep them intact.
const juce::String swedish =
    juce::String (juce::CharPointer_UTF8 ("\xc3\xa5 \xc3\xa4 \xc3\xb6 \xc3\x85 \xc3\x84 \xc3\x96"));
const juce::String tva = juce::String (juce::CharPointer_UTF8 ("Tv\xc3\xa5"));

// Paints one text of its own inside its bounds and one outside them, which the clip hides.
struct Painter : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::orange);
        g.setFont (20.0f);
        g.drawText ("BYGG BEAT", 0, 0, 200, 30, juce::Justification::centredLeft);
        g.drawText ("UTANFOR", 0, 200, 200, 30, juce::Justification::centredLeft);
    }
};

struct DesignPanel : juce::Component
{
};

// A window of 400 x 300 design pixels shown at a scale, the way the editor shows its content.
struct Tree
{
    // top is sized in real pixels while panel keeps 400 x 300 and is scaled by a transform. At
    // scale 0.5, top is 200 x 150 but every child keeps its design bounds.
    juce::Component top;
    DesignPanel panel;
    juce::TextButton play{ "SPELA" };
    juce::Label label{ "tempo", swedish };
    juce::ComboBox combo{ "monster" };
    juce::TextEditor chain{ "kedja" };
    juce::Slider knob{ juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    Painter painter;
    // hidden holds insideHidden and is itself invisible, so insideHidden is visible on its own but
    // never showing.
    juce::Component hidden;
    juce::TextButton insideHidden{ "GOMD" };
    juce::TextButton off{ "AV" };

    explicit Tree (float scale)
    {
        top.setSize (juce::roundToInt (400 * scale), juce::roundToInt (300 * scale));
        panel.setBounds (0, 0, 400, 300);
        panel.setTransform (juce::AffineTransform::scale (scale));
        top.addAndMakeVisible (panel);

        play.setBounds (10, 20, 100, 30);
        play.setToggleState (true, juce::dontSendNotification);
        play.setTooltip ("Spelar");
        label.setBounds (10, 60, 300, 40);
        combo.setBounds (10, 110, 150, 24);
        combo.addItem ("Ett", 1);
        combo.addItem (tva, 2);
        combo.setSelectedId (2, juce::dontSendNotification);
        chain.setBounds (200, 110, 150, 24);
        chain.setText ("A1 B2", false);
        knob.setBounds (320, 20, 60, 60);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.25, juce::dontSendNotification);
        painter.setBounds (10, 150, 200, 30);
        hidden.setBounds (10, 200, 100, 40);
        insideHidden.setBounds (0, 0, 100, 40);
        hidden.addAndMakeVisible (insideHidden);
        hidden.setVisible (false);
        off.setBounds (200, 200, 80, 30);
        off.setEnabled (false);

        // Each of these is added visible; hidden is added last through addChildComponent, so it
        // stays invisible.
        for (auto* c : std::initializer_list<juce::Component*>{ &play, &label, &combo, &chain, &knob, &painter, &off })
            panel.addAndMakeVisible (c);
        panel.addChildComponent (hidden);
    }
};

// Returns the first record whose name matches, or null; list must hold an array.
const juce::var* recordNamed (const juce::var& list, const juce::String& name)
{
    for (const auto& r : *list.getArray())
        if (r["name"].toString() == name)
            return &r;
    return nullptr;
}

const PaintedText* textOf (const std::vector<PaintedText>& texts, const juce::String& s)
{
    for (const auto& t : texts)
        if (t.text == s)
            return &t;
    return nullptr;
}

// Builds an array of ints, so bounds and ranges can be compared with a record's value as one var.
juce::Array<juce::var> ints (std::initializer_list<int> v)
{
    juce::Array<juce::var> a;
    for (int x : v)
        a.add (x);
    return a;
}
} // namespace

TEST (EditorDump, ComponentRecordsInDesignCoordinates)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (float scale : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (scale);
        Tree tree (scale);
        // The design root is found by class name, and records give bounds relative to it, which is
        // why the expected bounds are the same at both scales.
        const auto& root = findDesignRoot (tree.top, "DesignPanel");
        ASSERT_EQ (&root, &tree.panel);
        const auto list = dumpComponents (tree.top, root);
        // Record 0 is the top component and record 1 the panel; play's parent index 1 and depth 2
        // point back to the panel.
        EXPECT_EQ (list[0]["class"].toString(), "juce::Component");
        EXPECT_EQ (list[1]["class"].toString(), "(anonymous namespace)::DesignPanel");

        const auto* play = recordNamed (list, "SPELA");
        ASSERT_NE (play, nullptr);
        EXPECT_EQ ((*play)["class"].toString(), "juce::TextButton");
        EXPECT_EQ ((*play)["bounds"], juce::var (ints ({ 10, 20, 100, 30 })));
        EXPECT_EQ ((*play)["text"].toString(), "SPELA");
        EXPECT_EQ ((*play)["tooltip"].toString(), "Spelar");
        EXPECT_TRUE ((bool) (*play)["toggle"]);
        EXPECT_EQ ((int) (*play)["parent"], 1);
        EXPECT_EQ ((int) (*play)["depth"], 2);

        const auto* label = recordNamed (list, "tempo");
        ASSERT_NE (label, nullptr);
        EXPECT_EQ ((*label)["text"].toString(), swedish);

        const auto* combo = recordNamed (list, "monster");
        ASSERT_NE (combo, nullptr);
        // A combo's text is the text of its selected item, which is id 2 here.
        EXPECT_EQ ((*combo)["text"].toString(), tva);
        EXPECT_EQ ((int) (*combo)["selectedId"], 2);
        ASSERT_EQ ((*combo)["items"].size(), 2);
        EXPECT_EQ ((int) (*combo)["items"][0]["id"], 1);
        EXPECT_EQ ((*combo)["items"][1]["text"].toString(), tva);

        const auto* chain = recordNamed (list, "kedja");
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ ((*chain)["text"].toString(), "A1 B2");
        EXPECT_EQ ((*chain)["bounds"], juce::var (ints ({ 200, 110, 150, 24 })));

        const auto* gone = recordNamed (list, "GOMD");
        ASSERT_NE (gone, nullptr);
        // visible is the component's own flag; showing also needs every parent to be visible, and
        // hidden is not.
        EXPECT_TRUE ((bool) (*gone)["visible"]);
        EXPECT_FALSE ((bool) (*gone)["showing"]);
        // insideHidden sits at 0,0 inside hidden, so in design coordinates it is offset by
        // hidden's 10,200.
        EXPECT_EQ ((*gone)["bounds"], juce::var (ints ({ 10, 200, 100, 40 })));

        const auto* off = recordNamed (list, "AV");
        ASSERT_NE (off, nullptr);
        EXPECT_FALSE ((bool) (*off)["enabled"]);

        // The slider has no name, so it is looked up by class instead.
        bool sawKnob = false;
        for (const auto& r : *list.getArray())
            if (r["class"].toString() == "juce::Slider")
            {
                sawKnob = true;
                EXPECT_DOUBLE_EQ ((double) r["value"], 0.25);
                EXPECT_EQ (r["range"], juce::var (ints ({ 0, 1 })));
            }
        EXPECT_TRUE (sawKnob);
    }
}

TEST (EditorDump, PaintedTextsWithTheirPlaceFontAndColour)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (float scale : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (scale);
        Tree tree (scale);
        // The image has top's real pixel size, while text boxes are checked against design bounds.
        const auto capture = captureWindow (tree.top, tree.panel);
        EXPECT_EQ (capture.image.getWidth(), tree.top.getWidth());
        EXPECT_EQ (capture.image.getHeight(), tree.top.getHeight());

        const auto* letters = textOf (capture.texts, swedish);
        ASSERT_NE (letters, nullptr) << "painted: " << textsToTable (capture.texts);
        // The label's text must lie inside the label's design bounds of 10,60,300,40.
        EXPECT_TRUE (juce::Rectangle<float> (10, 60, 300, 40).contains (letters->box)) << letters->box.toString();
        EXPECT_EQ (letters->component, "juce::Label 'tempo'");

        const auto* title = textOf (capture.texts, "BYGG BEAT");
        ASSERT_NE (title, nullptr);
        EXPECT_NEAR (title->box.getX(), 10.0f, 0.5f);
        EXPECT_NEAR (title->fontHeight, 20.0f, 0.05f);
        EXPECT_NEAR (title->box.getHeight(), 20.0f, 0.05f);
        // The painter covers 150 to 180 in design coordinates, and its text is drawn centred in
        // the first 30 pixels, so the baseline falls between those values.
        EXPECT_GT (title->baseline, 150.0f);
        EXPECT_LT (title->baseline, 180.0f);
        EXPECT_EQ (title->colour, juce::Colours::orange);
        // No typeface was set, so the name must be that of the default typeface for a 20 px font.
        EXPECT_EQ (title->fontName, juce::Font (20.0f).getTypefacePtr()->getName());

        for (const auto& s : { juce::String ("SPELA"), tva, juce::String ("A1 B2"), juce::String ("AV") })
            EXPECT_NE (textOf (capture.texts, s), nullptr) << s;
        // Clipped away, and inside a hidden component.
        EXPECT_EQ (textOf (capture.texts, "UTANFOR"), nullptr);
        EXPECT_EQ (textOf (capture.texts, "GOMD"), nullptr);
    }
}

TEST (EditorDump, BufferedComponentsStillShowTheirTexts)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Tree tree (1.0f);
    // A buffered component paints into a cached image. The test checks that its texts are still
    // captured and that the cache really exists.
    tree.label.setBufferedToImage (true);
    const auto capture = captureWindow (tree.top, tree.panel);
    EXPECT_NE (textOf (capture.texts, swedish), nullptr);
    EXPECT_NE (tree.label.getCachedComponentImage(), nullptr);
}

namespace
{
// Numbers its glyphs apart from their characters, as typefaces do that number glyphs by their
// place in the font file.
struct RenumberedTypeface : juce::Typeface
{
    // Adding shift to every glyph number stops glyph numbers matching character codes.
    // getOutlineForGlyph removes it again, so the drawing matches the base typeface.
    static constexpr int shift = 5000;
    juce::Typeface::Ptr base;

    explicit RenumberedTypeface (juce::Typeface::Ptr b)
        : juce::Typeface ("Renumbered", "Regular")
        , base (b)
    {
    }
    float getAscent() const override { return base->getAscent(); }
    float getDescent() const override { return base->getDescent(); }
    float getHeightToPointsFactor() const override { return base->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return base->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        base->getGlyphPositions (text, glyphs, offsets);
        for (int i = 0; i < glyphs.size(); ++i)
            glyphs.set (i, glyphs[i] + shift);
    }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        return base->getOutlineForGlyph (glyph - shift, path);
    }
};

struct RenumberedText : juce::Component
{
    juce::Font font;
    explicit RenumberedText (juce::Typeface::Ptr t)
        : font (t)
    {
        font.setHeight (18.0f);
        setSize (300, 40);
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (juce::String ("Hej ") + swedish, getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

TEST (EditorDump, GlyphsOfARenumberedTypefaceAreFoundByTheirCharacters)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The capture has to map the shifted glyph numbers back to the characters that were drawn.
    RenumberedText text (new RenumberedTypeface (juce::Font (18.0f).getTypefacePtr()));
    const auto capture = captureWindow (text, text);
    // The whole line is drawn in one call and comes back as one text, under the renumbered
    // typeface's own name.
    ASSERT_EQ (capture.texts.size(), 1u) << textsToTable (capture.texts);
    EXPECT_EQ (capture.texts[0].text, juce::String ("Hej ") + swedish);
    EXPECT_EQ (capture.texts[0].fontName, "Renumbered");
}

TEST (EditorDump, GlyphsJoinIntoStrings)
{
    // Glyphs 10 px apart with 8 px advances on a font of height 10 whose space is 2.5 px.
    const auto glyph = [] (juce::juce_wchar c, float x, float y = 50.0f, juce::Colour colour = juce::Colours::white)
    {
        PaintedGlyph g;
        g.character = c;
        g.origin = { x, y };
        g.end = { x + 8.0f, y };
        g.height = 10.0f;
        g.ascent = 8.0f;
        g.spaceAdvance = 2.5f;
        g.fontName = "Sans";
        g.colour = colour;
        return g;
    };
    struct Case
    {
        const char* what;
        std::vector<PaintedGlyph> glyphs;
        std::vector<juce::String> expected;
    };
    // With 8 px advances, b at 8 touches a. At 10.5 the 2.5 px gap is one space advance, giving
    // one space. At 13 the 5 px gap gives two spaces. At 40 the gap is too wide and the glyphs
    // split. A new line, a move back to the left or a change of colour also splits. Glyph 0
    // becomes U+FFFD.
    const Case cases[] = {
        { "touching", { glyph ('a', 0), glyph ('b', 8), glyph ('c', 16) }, { "abc" } },
        { "one space", { glyph ('a', 0), glyph ('b', 10.5f) }, { "a b" } },
        { "two spaces", { glyph ('a', 0), glyph ('b', 13) }, { "a  b" } },
        { "far apart", { glyph ('a', 0), glyph ('b', 40) }, { "a", "b" } },
        { "next line", { glyph ('a', 0), glyph ('b', 8, 62) }, { "a", "b" } },
        { "back to the left", { glyph ('a', 50), glyph ('b', 0) }, { "a", "b" } },
        { "other colour", { glyph ('a', 0), glyph ('b', 8, 50, juce::Colours::red) }, { "a", "b" } },
        { "unknown glyph",
          { glyph ('a', 0), glyph (0, 8) },
          { juce::String ("a") + juce::String::charToString (0xfffd) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto texts = groupGlyphs (c.glyphs);
        ASSERT_EQ (texts.size(), c.expected.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ (texts[i].text, c.expected[i]);
    }
    const auto joined = groupGlyphs ({ glyph ('a', 0), glyph ('b', 8) });
    // The box runs from the first origin to the last end (0 to 16). Its top is the baseline minus
    // the ascent (50 - 8 = 42) and its height is the font's 10.
    EXPECT_EQ (joined[0].box, juce::Rectangle<float> (0, 42, 16, 10));
    EXPECT_EQ (joined[0].baseline, 50.0f);
}

TEST (EditorDump, JsonKeepsLettersAndRoundsNumbers)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", swedish + " \"q\"\n");
    // rounded keeps at most three decimals in the output: 1/3 is written as 0.333 and 2.0 as 2,
    // and an empty var becomes null.
    o->setProperty ("list", juce::Array<juce::var>{ rounded (0.5), rounded (2.0), rounded (1.0 / 3.0), juce::var() });
    o->setProperty ("on", true);
    const auto json = toJson (juce::var (o), 1);
    EXPECT_TRUE (json.contains (swedish)) << json;
    // The quote and the newline must be escaped so that parsing the JSON gives back the exact
    // string.
    EXPECT_TRUE (json.contains ("\\\"q\\\"\\n"));
    EXPECT_TRUE (json.contains ("[0.5, 2, 0.333, null]")) << json;
    const auto parsed = juce::JSON::parse (json);
    EXPECT_EQ (parsed["text"].toString(), swedish + " \"q\"\n");
    EXPECT_TRUE ((bool) parsed["on"]);
}

namespace
{
// Repaints a small area on every timer tick.
struct Blinker : juce::Component, juce::Timer
{
    int ticks = 0;
    Blinker() { setSize (100, 50); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    void timerCallback() override
    {
        ++ticks;
        repaint (10, 10, 20, 5);
    }
};
} // namespace

TEST (EditorDump, HeadlessWindowPaintsWhatWasAskedFor)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Blinker blinker;
    HeadlessWindow window (blinker);
    EXPECT_TRUE (blinker.isShowing());

    // The first paint covers the whole 100 x 50 component; the second finds nothing pending, so
    // paintPending clears what it painted.
    const auto first = window.paintPending();
    EXPECT_EQ (first.pixels, 100 * 50);
    EXPECT_EQ (window.paintPending().pixels, 0);

    blinker.startTimer (5);
    // pumpFor runs the message loop so the timer fires; every tick repaints the same 20 x 5 area,
    // which is painted once.
    pumpFor (60);
    blinker.stopTimer();
    EXPECT_GT (blinker.ticks, 0);
    EXPECT_EQ (window.paintPending().pixels, 20 * 5);

    // Resizing the component resizes the window and makes all of it dirty.
    blinker.setSize (60, 40);
    EXPECT_EQ (window.getWidth(), 60);
    EXPECT_EQ (window.paintPending().pixels, 60 * 40);
    auto* peer = dynamic_cast<HeadlessPeer*> (window.getPeer());
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->image().getPixelAt (5, 5), juce::Colours::red);
}

TEST (EditorDump, LanguageSettingInAPrivateConfigFolder)
{
    ::setenv ("XDG_CONFIG_HOME", "/nowhere/config", 1);
    juce::File folder;
    {
        ScopedLanguageSetting language ("en");
        folder = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
        EXPECT_EQ (language.settingsFile(), folder.getChildFile ("Vindskafte/KUGGVERKET.settings"));
        const auto xml = juce::parseXML (language.settingsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        // The settings XML stores each value as an element with name and val attributes.
        auto* value = xml->getChildByAttribute ("name", "sprak");
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getStringAttribute ("val"), "en");
    }
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}), "/nowhere/config");
    EXPECT_FALSE (folder.exists());
    ::unsetenv ("XDG_CONFIG_HOME");
}

namespace
{
// Notes the last position its play head reported.
struct PositionProbe : juce::AudioProcessor
{
    // -1 and 0 stay in place until a block sees a position, or when the host leaves those fields
    // empty.
    std::atomic<double> ppq{ -1.0 }, bpm{ 0.0 };
    std::atomic<bool> playing{ false };
    std::atomic<juce::int64> samples{ 0 };

    PositionProbe()
        : juce::AudioProcessor (BusesProperties().withOutput ("out", juce::AudioChannelSet::stereo()))
    {
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        if (auto* head = getPlayHead())
            if (auto pos = head->getPosition())
            {
                ppq = pos->getPpqPosition().orFallback (-1.0);
                bpm = pos->getBpm().orFallback (0.0);
                playing = pos->getIsPlaying();
                samples = pos->getTimeInSamples().orFallback (0);
            }
    }
    const juce::String getName() const override { return "probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

TEST (EditorDump, HostTransportRollsAtItsTempo)
{
    PositionProbe probe;
    // 48000 Hz, 256-sample blocks, 90 bpm, and a flag that the checks below expect to show up as
    // playing.
    HostAudioThread audio (probe, 48000.0, 256, 90.0, true);
    audio.start();
    juce::Thread::sleep (150);
    audio.stop();
    // After stop, the play head is detached from the processor.
    EXPECT_EQ (probe.getPlayHead(), nullptr);
    ASSERT_GT (audio.blocks(), 5);
    EXPECT_TRUE (probe.playing.load());
    EXPECT_EQ (probe.bpm.load(), 90.0);
    // The last block saw the transport after all blocks before it.
    EXPECT_EQ (probe.samples.load(), (audio.blocks() - 1) * 256);
    // After 100 blocks, samples is 99 * 256 = 25344, which is 0.528 s; at 90 bpm, or 1.5 beats per
    // second, that gives ppq 0.792.
    EXPECT_DOUBLE_EQ (probe.ppq.load(), (double) probe.samples.load() / 48000.0 * 90.0 / 60.0);
}
