#include "sprak/Sprak.h"

#include "library/UserFolders.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <unordered_set>

namespace sprak
{
namespace
{
    constexpr const char* kNyckel = "sprak";

    // A real settings file is a few hundred bytes; anything far larger is not ours to parse.
    constexpr juce::int64 kStorstaFil = 64 * 1024;

    // The file itself is always named explicitly (installningsfil()); the options give the format.
    juce::PropertiesFile::Options installningar()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "KUGGVERKET";
        o.folderName = ".config/Vindskafte";
        o.filenameSuffix = ".settings";
        o.osxLibrarySubFolder = "Application Support";
        o.commonToAllUsers = false;
        o.millisecondsBeforeSaving = 3000;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return o;
    }

    bool lasbar (const juce::File& fil)
    {
        return fil.existsAsFile() && fil.getSize() <= kStorstaFil;
    }

    // The stored value, or empty when there is none or the file cannot be read as settings.
    juce::String lasVal()
    {
        const auto fil = installningsfil();
        if (!lasbar (fil))
            return {};
        juce::PropertiesFile pf (fil, installningar());
        pf.setNeedsToBeSaved (false);
        return pf.getValue (kNyckel).trim();
    }

    // Stores the choice. A corrupt file is replaced; an empty folder in its place gives way; anything
    // else that blocks the file is left alone and the choice then lasts only for this process.
    void sparaVal (const juce::String& varde)
    {
        const auto fil = installningsfil();
        if (fil.isDirectory())
            fil.deleteFile(); // removes only an empty folder
        if (fil.existsAsFile() && !lasbar (fil))
            fil.deleteFile();
        if (fil.isDirectory())
            return;

        juce::PropertiesFile pf (fil, installningar());
        if (pf.getValue (kNyckel) != varde || !pf.isValidFile())
        {
            pf.setValue (kNyckel, varde);
            pf.save();
        }
        // A failed save is not retried when the object goes.
        pf.setNeedsToBeSaved (false);
    }

    // The first set variable of a POSIX locale category's precedence list.
    juce::String forstaSatta (std::initializer_list<const char*> namn)
    {
        for (const char* n : namn)
            if (const char* v = std::getenv (n); v != nullptr && *v != 0)
                return juce::String::fromUTF8 (v);
        return {};
    }

    bool& enFlagga()
    {
        static bool en = !svenskEnligtMiljon();
        return en;
    }
} // namespace

juce::File installningsfil()
{
    return gk::configFolder().getChildFile ("Vindskafte").getChildFile ("KUGGVERKET.settings");
}

bool svenskEnligtMiljon()
{
    // The address category decides first, as the address locale's language code would. Then the
    // identification category, which is what the display language is made of. Setting the process
    // locale to ask would change number parsing under every thread of the host.
    if (forstaSatta ({ "LC_ALL", "LC_ADDRESS", "LANG" }).startsWithIgnoreCase ("sv"))
        return true;
    return forstaSatta ({ "LC_ALL", "LC_IDENTIFICATION", "LANG" }).startsWithIgnoreCase ("sv");
}

bool& lage()
{
    return enFlagga();
}

bool& laddat()
{
    static bool laddat = false;
    return laddat;
}

void laddaOm()
{
    const auto varde = lasVal();
    bool en = !svenskEnligtMiljon();
    if (varde == "en")
        en = true;
    else if (varde == "sv")
        en = false;
    lage() = en;
    laddat() = true;
}

bool byt()
{
    const bool nytt = laddat() ? !lage() : true;
    lage() = nytt;
    laddat() = true;
    sparaVal (nytt ? "en" : "sv");
    return nytt;
}

const std::unordered_map<std::string, const char*>& karta()
{
    static const auto k = []
    {
        std::unordered_map<std::string, const char*> m;
        m.reserve (kOrdlistaAntal);
        for (std::size_t i = 0; i < kOrdlistaAntal; ++i)
            m.emplace (kOrdlista[i].sv, kOrdlista[i].en); // the first of equal keys wins
        return m;
    }();
    return k;
}

juce::String tr (const juce::String& s)
{
    if (!laddat() || !lage() || s.isEmpty())
        return s;

    const auto& k = karta();
    if (const auto hit = k.find (s.toStdString()); hit != k.end())
        return juce::String::fromUTF8 (hit->second);

    const auto trimmad = s.trim();
    if (trimmad.isNotEmpty() && trimmad != s)
    {
        if (const auto hit = k.find (trimmad.toStdString()); hit != k.end())
        {
            const int fore = s.length() - s.trimStart().length();
            return s.substring (0, fore) + juce::String::fromUTF8 (hit->second) + s.substring (fore + trimmad.length());
        }
    }
    return s;
}

juce::String trU (const char* s)
{
    if (s == nullptr)
        return {};
    return tr (juce::String::fromUTF8 (s));
}

namespace
{
    // Every English text of the list: a text that already is English is not cut into pieces, so that
    // "1 hit" does not become "1 here" when it passes a second time.
    const std::unordered_set<std::string>& engelska()
    {
        static const auto e = []
        {
            std::unordered_set<std::string> m;
            m.reserve (kOrdlistaAntal);
            for (std::size_t i = 0; i < kOrdlistaAntal; ++i)
                m.emplace (kOrdlista[i].en);
            return m;
        }();
        return e;
    }
} // namespace

juce::String trTal (const juce::String& s)
{
    if (!laddat() || !lage() || s.isEmpty())
        return s;
    if (const auto hel = tr (s); hel != s)
        return hel;
    if (engelska().count (s.toStdString()) != 0)
        return s;

    juce::String ut;
    auto p = s.getCharPointer();
    const auto slut = p.findTerminatingNull();
    while (p != slut)
    {
        // One piece of words, then one number.
        auto start = p;
        while (p != slut && !p.isDigit())
            ++p;
        ut += tr (juce::String (start, p));

        start = p;
        while (p != slut)
        {
            if (p.isDigit())
            {
                ++p;
                continue;
            }
            auto nasta = p + 1;
            if ((*p == '.' || *p == ',') && nasta != slut && nasta.isDigit())
            {
                p = nasta;
                continue;
            }
            break;
        }
        ut += juce::String (start, p);
    }
    return ut;
}

juce::String trForst (const juce::String& s)
{
    if (!laddat() || !lage() || s.isEmpty())
        return s;
    if (const auto hel = tr (s); hel != s)
        return hel;

    for (int blank = s.lastIndexOfChar (' '); blank > 0; blank = s.substring (0, blank).lastIndexOfChar (' '))
    {
        const auto borjan = s.substring (0, blank);
        if (const auto oversatt = tr (borjan); oversatt != borjan)
            return oversatt + s.substring (blank);
    }
    return s;
}

namespace
{
    void oversattMeny (juce::PopupMenu& meny)
    {
        for (juce::PopupMenu::MenuItemIterator it (meny, false); it.next();)
        {
            auto& item = it.getItem();
            item.text = trTal (item.text);
            if (item.subMenu != nullptr)
                oversattMeny (*item.subMenu);
        }
    }

    void oversattLada (juce::ComboBox& box)
    {
        const int vald = box.getSelectedId();
        const auto visad = box.getText();

        oversattMeny (*box.getRootMenu());
        box.setTextWhenNothingSelected (tr (box.getTextWhenNothingSelected()));
        box.setTextWhenNoChoicesAvailable (tr (box.getTextWhenNoChoicesAvailable()));

        if (vald != 0)
        {
            box.setSelectedId (vald, juce::dontSendNotification); // shows the item's new text
            return;
        }
        // A free text (an editable box): setText would select an item with the same text.
        const auto ny = tr (visad);
        if (ny == visad)
            return;
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == ny)
                return;
        box.setText (ny, juce::dontSendNotification);
    }

    void oversattEn (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::Button*> (&c))
            b->setButtonText (tr (b->getButtonText()));
        if (auto* l = dynamic_cast<juce::Label*> (&c))
            l->setText (tr (l->getText()), juce::dontSendNotification);
        if (auto* tips = dynamic_cast<juce::SettableTooltipClient*> (&c))
            tips->setTooltip (tr (tips->getTooltip()));
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            oversattLada (*box);
            return; // its label only shows the item just translated
        }

        for (auto* barn : c.getChildren())
            oversattEn (*barn);
    }
} // namespace

void oversattAllt (juce::Component& root)
{
    if (!laddat() || !lage())
        return;
    oversattEn (root);
}
} // namespace sprak
