#pragma once

// The interface language: Swedish in the code, English through the word list.
// Everything here runs on the message thread; the audio thread never translates.

#include <juce_gui_basics/juce_gui_basics.h>

#include "sprak/Knapp.h"
#include "sprak/Ordlista.h"

#include <string>
#include <unordered_map>

namespace sprak
{
// True when the interface is English. Its first use reads the language from the environment.
bool& lage();

// True once the setting has been loaded or changed in this process; until then nothing is translated.
bool& laddat();

// Loads the stored choice; without one (or with an unreadable file) the environment decides.
void laddaOm();

// Switches the language, stores the choice and returns the new value of lage(). The first switch of
// a process that loaded nothing yet goes to English.
bool byt();

// The settings file: "Vindskafte/KUGGVERKET.settings" in the configuration folder.
juce::File installningsfil();

// Whether the environment's locale asks for Swedish (read without touching the process's locale).
bool svenskEnligtMiljon();

// One text in the current language. Blanks around a text survive: "Mönster " → "Pattern ".
juce::String tr (const juce::String& s);

// tr of a UTF-8 C string; null gives the empty string.
juce::String trU (const char* s);

// A string literal is UTF-8 here: tr ("Mönster ") must not read it as Latin-1.
inline juce::String tr (const char* s)
{
    return trU (s);
}

// A text composed of word-list pieces and numbers ("2 slag", "mörkt 40 %", "TROMB kanal 2: 4 takter"):
// when the whole text is not in the list, it is cut at every number (digits, with a decimal point or
// comma inside) and each piece between numbers is translated with tr; the numbers stay. Parameter value
// and choice texts go through it ("av" alone is "off"; " av " between numbers is " of "). A text that
// already is an English text of the list comes back as it is.
juce::String trTal (const juce::String& s);

// A text that begins with a word-list text and goes on with something never translated, such as a
// path or a file name ("Kunde inte spara takten i /home/…"): the longest beginning that ends at a blank
// and is in the list is translated, the rest stays.
juce::String trForst (const juce::String& s);

// Translates buttons, labels, combo boxes (their items with trTal) and tooltips of a whole component
// tree in place.
void oversattAllt (juce::Component& root);

// Swedish text (UTF-8) → English text of the word list, built on first use.
const std::unordered_map<std::string, const char*>& karta();
} // namespace sprak
