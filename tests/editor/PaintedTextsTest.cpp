/*
 * Checks that knobs, dice buttons and panel titles and hints translate a Swedish text when they
 * paint, not when they are built. Each case builds a component from a text, renders it under one
 * language with GkLnF, and compares the pixels. LanguageScope sets the two language flags for one
 * render and restores them when it ends. sameImage treats images as equal only when they have the
 * same bounds and every pixel matches.
 */
#include "editor/look/DrawPanel.h"
#include "editor/look/GkLnF.h"
#include "editor/widgets/DiceButton.h"
#include "editor/widgets/Knob.h"
#include "sprak/Sprak.h"
#include "tests/editor/WidgetTestSupport.h"

using namespace gk::test;

namespace
{
// Switches the interface language for one test and puts the process's choice back afterwards.
class LanguageScope
{
public:
    // The previous flags are recorded before being overwritten, so the destructor can restore
    // them.
    explicit LanguageScope (bool english)
        : wasLoaded (sprak::laddat())
        , wasEnglish (sprak::lage())
    {
        sprak::laddat() = true;
        sprak::lage() = english;
    }
    ~LanguageScope()
    {
        sprak::laddat() = wasLoaded;
        sprak::lage() = wasEnglish;
    }

private:
    bool wasLoaded, wasEnglish;
};

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Images of different bounds are unequal without walking any pixels.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A component that paints one titled panel.
class PanelView : public juce::Component
{
public:
    PanelView (juce::String t, juce::String h)
        : title (std::move (t))
        , hint (std::move (h))
    {
        setSize (400, 60);
    }
    // Draws one panel; each case leaves either the title or the hint empty.
    void paint (juce::Graphics& g) override { drawPanel (g, getLocalBounds(), title, hint); }

private:
    juce::String title, hint;
};

class PaintedTexts : public GuiTest
{
protected:
    // Renders what a factory builds from a text, in the given language.
    juce::Image renderIn (bool english, const std::function<std::unique_ptr<juce::Component> (juce::String)>& make,
                          const char* text)
    {
        // The language holds while the component is built and rendered, and is restored when this
        // function returns.
        LanguageScope language (english);
        auto component = make (juce::String::fromUTF8 (text));
        component->setLookAndFeel (&lnf);
        auto image = render (*component);
        // The look-and-feel is detached before the component is destroyed at the end of this
        // function.
        component->setLookAndFeel (nullptr);
        return image;
    }

    GkLnF lnf;
    TinyProcessor proc;
};
} // namespace

// A Swedish text painted in English looks exactly like the English text painted in Swedish, and differs from
// the Swedish text painted in Swedish.
TEST_F (PaintedTexts, SwedishTextsArePaintedInTheCurrentLanguage)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component> (juce::String)> make;
        const char* swedish;
        const char* english;
    };
    const Case cases[] = {
        { "knob label",
          [this] (juce::String text)
          {
              auto knob = std::make_unique<Knob>();
              knob->setBounds (0, 0, 80, 106);
              // The text becomes the knob's label, attached to the "level" parameter of
              // proc.state.
              knob->attach (proc.state, "level", text);
              return std::unique_ptr<juce::Component> (std::move (knob));
          },
          "SVÄNG", "GROOVE" },
        { "dice button name",
          [] (juce::String text)
          {
              auto dice = std::make_unique<DiceButton> (text, true);
              dice->setBounds (0, 0, 200, 30);
              return std::unique_ptr<juce::Component> (std::move (dice));
          },
          "BYGG BEAT", "BUILD BEAT" },
        { "panel title", [] (juce::String text) { return std::make_unique<PanelView> (text, juce::String()); },
          "KNASIGT", "WONKY" },
        { "panel hint", [] (juce::String text) { return std::make_unique<PanelView> (juce::String(), text); },
          "KNASIGT", "WONKY" },
    };

    for (const auto& c : cases)
    {
        // The Swedish text painted in English must match the English text painted in Swedish pixel
        // for pixel. It must also differ from the Swedish text painted in Swedish, or the check
        // would prove nothing.
        const auto translated = renderIn (true, c.make, c.swedish);
        EXPECT_TRUE (sameImage (translated, renderIn (false, c.make, c.english))) << c.what;
        EXPECT_FALSE (sameImage (translated, renderIn (false, c.make, c.swedish))) << c.what;
    }
}
