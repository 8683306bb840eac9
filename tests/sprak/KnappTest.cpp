/*
 * Tests the language button: its first click in a process where the language was never loaded, the
 * first language taken from the environment, its construction values, and which half it paints
 * lit. Tests that need an untouched process run their body in a child through EXPECT_EXIT; a
 * non-empty returned text is printed to stderr and the child exits with 1. The other tests set the
 * global flags laddat and lage directly, render the button to an image and count pixels near its
 * colours.
 */
#include "tests/sprak/SprakTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestPaths.h"

#include "editor/look/GkColours.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace sprak::test;

namespace
{
// Runs `body` in a new process of this test program, where nothing of the language was loaded or
// looked at yet. `body` returns an empty text on success, otherwise what went wrong.
template <typename Body> void inFreshProcess (Body body)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The "threadsafe" death-test style re-runs the test program for the child, so the child
    // starts without any language state from the parent. The empty pattern accepts any stderr, so
    // only exit code 0 decides.
    EXPECT_EXIT (
        {
            const std::string fault = body();
            if (!fault.empty())
                std::fprintf (stderr, "%s\n", fault.c_str());
            std::exit (fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// Counts nearly opaque pixels (alpha over 200) whose red, green and blue each lie within 23 of
// colour. Example: against (200,150,40), the pixel (210,140,60) counts.
int pixelsNear (const juce::Image& img, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = img.getPixelAt (x, y);
            if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) < 24 &&
                std::abs (p.getGreen() - colour.getGreen()) < 24 && std::abs (p.getBlue() - colour.getBlue()) < 24)
                ++n;
        }
    return n;
}

// Paints onto black so unlit areas are dark rather than transparent; true makes painting ignore
// the component's own alpha.
juce::Image render (sprak::Knapp& k)
{
    juce::Image img (juce::Image::ARGB, k.getWidth(), k.getHeight(), true);
    juce::Graphics g (img);
    g.fillAll (juce::Colours::black);
    k.paintEntireComponent (g, true);
    return img;
}
} // namespace

TEST (LanguageButton, FirstClickInAFreshProcessGoesToEnglishAndStoresIt)
{
    // An English environment: a plain toggle of the not yet loaded flag would go to Swedish.
    inFreshProcess (
        []() -> std::string
        {
            gk::test::ScopedHome home;
            auto env = onlyLang ("en_US.UTF-8");
            // Before any loading, the flag already follows the English environment.
            if (!sprak::lage())
                return "an English environment should start in English";
            if (sprak::laddat())
                return "nothing is loaded before laddaOm";
            if (sprak::tr ("BYGG BEAT") != "BYGG BEAT")
                return "nothing is translated before loading";

            sprak::Knapp knapp;
            // triggerClick posts the click as a message, so the test pumps messages until the
            // setting has been loaded.
            knapp.onClick = [] { sprak::byt(); };
            knapp.triggerClick();
            if (!gk::test::pumpUntil ([] { return sprak::laddat(); }, 5000))
                return "the click did not arrive";
            // Starting from an English environment, the first click must land on English and store
            // "en", not flip to Swedish.
            if (!sprak::lage())
                return "the first click should give English";
            if (storedValue (sprak::installningsfil()) != "en")
                return "\"en\" should be stored";
            if (sprak::tr ("BYGG BEAT") != "BUILD BEAT")
                return "English should now translate";
            return {};
        });
}

TEST (LanguageButton, TheEnvironmentDecidesTheFirstLook)
{
    for (const char* lang : { "sv_SE.UTF-8", "de_DE.UTF-8" })
        inFreshProcess (
            [lang]() -> std::string
            {
                auto env = onlyLang (lang);
                const bool swedish = juce::String (lang).startsWith ("sv");
                // Any language other than Swedish, such as German, must start in English.
                return sprak::lage() == !swedish ? "" : std::string ("wrong first language for ") + lang;
            });
}

TEST (LanguageButton, ConstructedAsTheWindowWantsIt)
{
    sprak::Knapp k;
    EXPECT_EQ (k.getButtonText(), "SV | EN");
    EXPECT_EQ (k.getTooltip(), "Svenska / English");
    EXPECT_EQ (k.aktiv, GkColours::sodium);
    EXPECT_EQ (k.inaktiv, GkColours::muted);
    EXPECT_EQ (k.kant, GkColours::line2);
}

TEST (LanguageButton, PaintsTheCurrentLanguageLit)
{
    sprak::Knapp k;
    k.setSize (76, 28);
    // Left and right halves of the 76×28 button, with 2-pixel margins and a 4-pixel gap between
    // them.
    const auto left = juce::Rectangle<int> (2, 2, 34, 24), right = juce::Rectangle<int> (40, 2, 34, 24);

    const struct
    {
        bool loaded, english, litRight;
    } cases[] = {
        { true, false, false },
        { true, true, true },
        { false, true, false }, // nothing loaded: Swedish is what the user sees
    };
    for (const auto& c : cases)
    {
        // In the third case nothing is loaded, so even with lage true the left (Swedish) half must
        // be lit.
        sprak::laddat() = c.loaded;
        sprak::lage() = c.english;
        const auto img = render (k);
        const int litLeft = pixelsNear (img, left, k.aktiv), litRightN = pixelsNear (img, right, k.aktiv);
        const int dimLeft = pixelsNear (img, left, k.inaktiv), dimRight = pixelsNear (img, right, k.inaktiv);
        // The lit half must have more than 5 pixels of the lit colour, the other half none of it
        // and more than 5 of the dim colour.
        if (c.litRight)
        {
            EXPECT_GT (litRightN, 5);
            EXPECT_EQ (litLeft, 0);
            EXPECT_GT (dimLeft, 5);
        }
        else
        {
            EXPECT_GT (litLeft, 5);
            EXPECT_EQ (litRightN, 0);
            EXPECT_GT (dimRight, 5);
        }
    }
}
