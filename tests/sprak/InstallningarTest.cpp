/*
 * Tests the language setting: where its file lives, how a stored choice and the locale environment
 * decide the language at load, what happens with damaged, unreadable or blocked files, and that
 * deciding never changes the process locale. Each test uses a temporary home and sets environment
 * variables through scoped helpers. It then sets sprak's global flags directly before calling
 * laddaOm or byt. lage is true for English and laddat tells whether the setting was loaded. A
 * setlocale defined in this file counts every locale change in the program, including JUCE's.
 */
#include "tests/sprak/SprakTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sprak::test;

// Counts the calls that change the C locale anywhere in this program (JUCE included), so a test can
// prove that finding the language leaves the host's locale alone.
namespace
{
// Atomic because setlocale may be called from any thread.
std::atomic<int> localeChanges{ 0 };
}

// Defined in the test program, this setlocale is found before the C library's, and it forwards to
// the next definition via dlsym(RTLD_NEXT). Only calls that set a locale are counted; queries with
// a null locale pass through uncounted.
extern "C" char* setlocale (int category, const char* locale) noexcept
{
    using Real = char* (*) (int, const char*);
    // The real function is looked up once, on the first call.
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "setlocale"));
    if (locale != nullptr)
        ++localeChanges;
    return real (category, locale);
}

namespace
{
// The settings file expected under a given configuration folder.
juce::File settingsIn (const juce::File& config)
{
    return config.getChildFile ("Vindskafte").getChildFile ("KUGGVERKET.settings");
}
} // namespace

//==============================================================================
TEST (LanguageSetting, LivesInTheConfigurationFolder)
{
    gk::test::ScopedHome home;
    EXPECT_EQ (sprak::installningsfil(), settingsIn (home.config()));

    gk::test::TempDir xdg ("grusk-xdg");
    {
        // An absolute XDG_CONFIG_HOME replaces the default folder: byt writes there, and nothing
        // appears under the home configuration folder.
        ScopedEnv env{ { "XDG_CONFIG_HOME", xdg.get().getFullPathName().toStdString() } };
        EXPECT_EQ (sprak::installningsfil(), settingsIn (xdg.get()));
        swedish();
        sprak::byt();
        EXPECT_EQ (storedValue (settingsIn (xdg.get())), "en");
        EXPECT_FALSE (settingsIn (home.config()).exists());
    }
    {
        ScopedEnv env{ { "XDG_CONFIG_HOME", "relative/config" } }; // not absolute: ignored
        EXPECT_EQ (sprak::installningsfil(), settingsIn (home.config()));
    }
}

TEST (LanguageSetting, RoundTrip)
{
    gk::test::ScopedHome home;
    auto env = onlyLang ("sv_SE.UTF-8");
    const auto file = settingsIn (home.config());

    swedish();
    // From Swedish, byt returns true (English now) and stores "en".
    EXPECT_TRUE (sprak::byt());
    EXPECT_TRUE (sprak::lage());
    EXPECT_EQ (storedValue (file), "en");

    // Clearing both flags makes laddaOm read the file again, so the check proves the stored value
    // decides and not the flag left in memory.
    sprak::lage() = false;
    sprak::laddat() = false;
    sprak::laddaOm();
    EXPECT_TRUE (sprak::laddat());
    EXPECT_TRUE (sprak::lage()); // stored English wins over the Swedish locale

    // A second byt flips back to Swedish and stores "sv". Then lage is forced to English, and the
    // reload must set it back from the file.
    EXPECT_FALSE (sprak::byt());
    EXPECT_EQ (storedValue (file), "sv");
    sprak::lage() = true;
    sprak::laddaOm();
    EXPECT_FALSE (sprak::lage());

    // The file is JUCE's XML properties file with the one key.
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    // One child element means the file holds the single language key.
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

TEST (LanguageSetting, WithoutAFileTheEnvironmentDecides)
{
    gk::test::ScopedHome home;
    // Each pass first sets lage to the wrong answer, so a laddaOm that changed nothing would fail
    // the check.
    for (const auto& [lang, english] : { std::pair{ "sv_SE.UTF-8", false }, std::pair{ "en_GB.UTF-8", true } })
    {
        auto env = onlyLang (lang);
        sprak::lage() = !english;
        sprak::laddaOm();
        EXPECT_EQ (sprak::lage(), english) << lang;
        EXPECT_FALSE (settingsIn (home.config()).exists()); // loading writes nothing
    }
}

// For each kind of damage and both locales: the reload must mark the setting loaded and follow the
// environment. The next byt must flip it and write a proper file over the damage, even an empty
// folder. A reload must then read that choice back.
TEST (LanguageSetting, ABadFileFallsBackToTheEnvironmentAndIsRewrittenOnTheNextChoice)
{
    const struct
    {
        const char* what;
        std::function<void (const juce::File&)> spoil;
    } cases[] = {
        { "garbage bytes",
          [] (const juce::File& f)
          {
              // Bytes that do not form a properties file.
              const char bytes[] = { '\x00', '\xff', 'P', 'R', 'O', 'P', '\x13', '<', 'x' };
              f.replaceWithData (bytes, sizeof (bytes));
          } },
        { "empty file", [] (const juce::File& f) { f.create(); } },
        { "cut-off XML",
          [] (const juce::File& f) { f.replaceWithText ("<PROPERTIES><VALUE name=\"sprak\" val=\"e"); } },
        { "another document", [] (const juce::File& f) { f.replaceWithText ("<KNARR sprak=\"en\"/>"); } },
        { "unknown value", [] (const juce::File& f)
          { f.replaceWithText ("<PROPERTIES><VALUE name=\"sprak\" val=\"klingon\"/></PROPERTIES>"); } },
        { "a huge file",
          [] (const juce::File& f)
          {
              juce::String s ("<PROPERTIES><VALUE name=\"sprak\" val=\"en\"/>");
              // About 128000 characters (16 × 8000) with a valid "en" at the start; the test
              // expects the environment to decide anyway.
              s << juce::String::repeatedString ("<!-- padding -->", 8000) << "</PROPERTIES>";
              f.replaceWithText (s);
          } },
        { "an empty folder in its place", [] (const juce::File& f) { f.createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        for (const bool swedishLocale : { true, false })
        {
            gk::test::ScopedHome home;
            auto env = onlyLang (swedishLocale ? "sv_SE.UTF-8" : "en_US.UTF-8");
            const auto file = settingsIn (home.config());
            file.getParentDirectory().createDirectory();
            c.spoil (file);

            sprak::lage() = swedishLocale; // the opposite of what the environment says
            sprak::laddat() = false;
            sprak::laddaOm();
            EXPECT_TRUE (sprak::laddat()) << c.what;
            EXPECT_EQ (sprak::lage(), !swedishLocale) << c.what;

            // With a Swedish locale the reload gave Swedish, so byt must give English (true), and
            // the reverse for English.
            const bool now = sprak::byt();
            EXPECT_EQ (now, swedishLocale) << c.what;
            ASSERT_TRUE (file.existsAsFile()) << c.what;
            EXPECT_EQ (storedValue (file), now ? "en" : "sv") << c.what;

            sprak::lage() = !now;
            sprak::laddaOm();
            EXPECT_EQ (sprak::lage(), now) << c.what;
        }
    }
}

// A non-empty folder at the file's path, or a file at the folder's path, cannot be replaced. byt
// must still switch the language for this process and return true, and the blocking entry's
// content must stay as it was.
TEST (LanguageSetting, WhatCannotBeReplacedIsLeftAloneAndTheChoiceHoldsForTheProcess)
{
    {
        // A folder with something in it where the file should be.
        gk::test::ScopedHome home;
        auto env = onlyLang ("sv_SE.UTF-8");
        const auto file = settingsIn (home.config());
        // Creating a child turns the settings path into a folder that is not empty.
        file.getChildFile ("keep.txt").create();
        file.getChildFile ("keep.txt").replaceWithText ("mine");

        sprak::laddaOm();
        EXPECT_FALSE (sprak::lage());
        EXPECT_TRUE (sprak::byt());
        EXPECT_TRUE (sprak::lage());
        EXPECT_EQ (file.getChildFile ("keep.txt").loadFileAsString(), "mine");
    }
    {
        // A file where the folder should be.
        gk::test::ScopedHome home;
        auto env = onlyLang ("sv_SE.UTF-8");
        const auto folder = home.config().getChildFile ("Vindskafte");
        folder.replaceWithText ("not a folder");

        sprak::laddaOm();
        EXPECT_FALSE (sprak::lage());
        EXPECT_TRUE (sprak::byt());
        EXPECT_TRUE (sprak::lage());
        EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    }
}

TEST (LanguageSetting, AnUnreadableFileFallsBackAndIsRewritten)
{
    // Skipped for root, since root can still read a file with mode 0.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";

    gk::test::ScopedHome home;
    auto env = onlyLang ("sv_SE.UTF-8");
    const auto file = settingsIn (home.config());
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<PROPERTIES><VALUE name=\"sprak\" val=\"en\"/></PROPERTIES>");
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    sprak::lage() = true;
    sprak::laddaOm();
    // The stored "en" cannot be read, so the Swedish environment decides despite lage being preset
    // to English.
    EXPECT_FALSE (sprak::lage());

    EXPECT_TRUE (sprak::byt());
    ::chmod (file.getFullPathName().toRawUTF8(), 0600);
    EXPECT_EQ (storedValue (file), "en");
}

//==============================================================================
TEST (Environment, LocaleVariablesInTheirOrder)
{
    using V = std::optional<std::string>;
    // The cases show the rules. A non-empty LC_ALL decides alone, and an empty value counts as
    // unset. A Swedish LC_ADDRESS or LC_IDENTIFICATION beats an English LANG or LC_ADDRESS.
    // LC_MESSAGES is ignored. "sv_FI" and upper-case "SV_se" count as Swedish, while "C" and no
    // variables at all give English.
    const struct
    {
        V all, address, identification, messages, lang;
        bool swedish;
    } cases[] = {
        { {}, {}, {}, {}, {}, false },
        { {}, {}, {}, {}, "sv_SE.UTF-8", true },
        { {}, {}, {}, {}, "sv_FI", true },
        { {}, {}, {}, {}, "SV_se", true },
        { {}, {}, {}, {}, "en_US.UTF-8", false },
        { {}, {}, {}, {}, "C", false },
        { {}, "sv_SE.UTF-8", {}, {}, "en_US.UTF-8", true },       // the address category first
        { "en_US.UTF-8", "sv_SE.UTF-8", {}, {}, "sv_SE", false }, // LC_ALL overrides every category
        { "sv_SE.UTF-8", "en_US.UTF-8", {}, {}, "en_US", true },
        { "", {}, {}, {}, "sv_SE.UTF-8", true }, // empty counts as unset
        { {}, "", {}, {}, "sv_SE.UTF-8", true },
        { {}, "en_GB.UTF-8", "sv_SE.UTF-8", {}, "en_GB", true }, // then the display language
        { {}, {}, {}, "sv_SE.UTF-8", "en_US.UTF-8", false },     // messages do not count
    };

    for (const auto& c : cases)
    {
        ScopedEnv env{ { "LC_ALL", c.all },
                       { "LC_ADDRESS", c.address },
                       { "LC_IDENTIFICATION", c.identification },
                       { "LC_MESSAGES", c.messages },
                       { "LANG", c.lang } };
        EXPECT_EQ (sprak::svenskEnligtMiljon(), c.swedish)
            << c.all.value_or ("-") << " " << c.address.value_or ("-") << " " << c.identification.value_or ("-") << " "
            << c.lang.value_or ("-");
    }
}

TEST (Environment, TheProcessLocaleIsNeverChanged)
{
    // The probe sees JUCE's own locale query, so it would see one of ours.
    const int before = localeChanges;
    // Proves the probe sees changes: JUCE's display-language query alters the locale. A zero count
    // later therefore means sprak changed nothing, not that the probe missed it.
    juce::SystemStats::getDisplayLanguage();
    ASSERT_GT (localeChanges.load(), before);

    // The locale name is copied before the calls and compared as text after them.
    const std::string locale = ::setlocale (LC_ALL, nullptr);
    gk::test::ScopedHome home;
    auto env = onlyLang ("sv_SE.UTF-8");
    const int start = localeChanges;

    EXPECT_TRUE (sprak::svenskEnligtMiljon());
    sprak::laddaOm();
    sprak::byt();
    sprak::laddaOm();

    EXPECT_EQ (localeChanges.load(), start);
    EXPECT_EQ (std::string (::setlocale (LC_ALL, nullptr)), locale);
}
