/*
 * Shows one loop slot: the loaded loop's waveform coloured by slice group, its name and slice
 * count, or a hint when the slot is empty. Users can load a file or folder by chooser or drag and
 * drop, step through a folder with buttons or the wheel, toggle use and clear by a right-click
 * menu. Every action goes to the processor under the slot index and paint reads the slot back with
 * getSlot, so the view keeps only transient state: drag highlight, wheel remainder, and a notice
 * that tick clears after kNoticeTicks. display, set in resized, is the area both paint and
 * mouseDown use.
 */
#include "editor/sections/SlotView.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "editor/sections/LoopName.h"
#include "engine/loops/LoopLoader.h"
#include "sprak/Sprak.h"

#include <cmath>

namespace
{
const char* const kOnTip = "Med när BYGG BEAT väljer bitar";
const char* const kChooserTitle = "Välj en loop eller en mapp";
const char* const kEmptyHint = "Dra in en loop\neller en hel mapp";
const char* const kUndecodable = "MP3 kan inte läsas, gör om filen till WAV eller FLAC";
const char* const kNoLoopsInFolder = "Inga loopar i mappen";
// Nonzero, since a popup menu callback receives 0 when dismissed without a choice.
constexpr int kClearItem = 1;
} // namespace

SlotView::SlotView (GruskProcessor& processor, int slotIndex)
    : proc (processor)
    , slot (slotIndex)
    , onButton (sprak::tr ("PÅ"))
    , loadButton (sprak::tr ("LADDA"))
{
    onButton.setClickingTogglesState (true);
    // Taken from the slot without notification, so the processor is not told its own value back.
    onButton.setToggleState (proc.getSlot (slot).use, juce::dontSendNotification);
    onButton.setTooltip (sprak::trU (kOnTip));
    onButton.onClick = [this]
    {
        // The toggle has already flipped when onClick runs, so the new state is what is sent.
        proc.setSlotUse (slot, onButton.getToggleState());
        repaint();
    };
    loadButton.onClick = [this] { choose(); };
    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (+1); };

    for (auto* b : { &onButton, &loadButton, &prevButton, &nextButton })
        addAndMakeVisible (b);
}

//==============================================================================
void SlotView::refresh()
{
    // Same reasoning as in the constructor; called after the use flag changed elsewhere.
    onButton.setToggleState (proc.getSlot (slot).use, juce::dontSendNotification);
    repaint();
}

void SlotView::tick()
{
    // Counts down only while positive; once cleared, paint falls back to the missing-file text or
    // the normal line.
    if (noticeTicksLeft > 0 && --noticeTicksLeft == 0)
    {
        notice.clear();
        repaint();
    }
}

void SlotView::showNotice (const juce::String& text)
{
    notice = text;
    // A new notice restarts the full count.
    noticeTicksLeft = kNoticeTicks;
    repaint();
}

void SlotView::step (int delta)
{
    proc.stepFolder (slot, delta);
    repaint();
}

void SlotView::choose()
{
    const AsyncChooser::Request request{ sprak::trU (kChooserTitle), juce::File(), gk::chooserPatterns(),
                                         juce::FileBrowserComponent::openMode |
                                             juce::FileBrowserComponent::canSelectFiles |
                                             juce::FileBrowserComponent::canSelectDirectories };
    // The chooser answers later; the SafePointer turns the callback into a no-op if this view was
    // deleted meanwhile.
    juce::Component::SafePointer<SlotView> alive (this);
    chooser.open (request,
                  [alive] (const juce::File& chosen)
                  {
                      if (alive != nullptr)
                          alive->loadChosen (chosen);
                  });
}

void SlotView::loadChosen (const juce::File& file)
{
    if (file.isDirectory())
    {
        proc.loadFolder (slot, file);
        // A count of 0 after loading the folder means it held no loops, which is said as a notice.
        if (proc.getSlot (slot).count == 0)
            showNotice (sprak::trU (kNoLoopsInFolder));
    }
    else if (gk::isLoopFile (file))
        proc.loadFile (slot, file); // a file gone meanwhile is marked missing by the slot
    else if (gk::isUndecodableSound (file))
        showNotice (sprak::trU (kUndecodable));
    // Reached for every kind of file, including those neither branch accepts, which are ignored
    // without a notice.
    repaint();
}

//==============================================================================
bool SlotView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // An MP3 is let in so that the drop can say why it is refused; anything else that is no loop is not.
    for (const auto& path : files)
    {
        const juce::File f (path);
        // One acceptable entry is enough to accept the whole drag.
        if (f.isDirectory() || gk::isLoopFile (f) || gk::isUndecodableSound (f))
            return true;
    }
    return false;
}

void SlotView::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void SlotView::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void SlotView::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    bool undecodable = false;
    for (const auto& path : files)
    {
        const juce::File f (path);
        // Only the first folder or loop file of a multi-file drop is loaded; the rest are ignored.
        if (f.isDirectory() || gk::isLoopFile (f))
        {
            loadChosen (f);
            return;
        }
        // When nothing was loadable, a notice appears only if at least one file was an undecodable
        // sound.
        undecodable = undecodable || gk::isUndecodableSound (f);
    }
    if (undecodable)
        showNotice (sprak::trU (kUndecodable));
    repaint();
}

//==============================================================================
void SlotView::resized()
{
    auto r = getLocalBounds().reduced (6);
    // The bottom row is up to 24 px high.
    auto row = r.removeFromBottom (juce::jmin (24, r.getHeight()));
    // Left to right: PÅ 38 px, a 4 px gap, LADDA 64 px; from the right: next 26 px, a 3 px gap,
    // previous 26 px.
    onButton.setBounds (row.removeFromLeft (38));
    row.removeFromLeft (4);
    loadButton.setBounds (row.removeFromLeft (64));
    nextButton.setBounds (row.removeFromRight (26));
    row.removeFromRight (3);
    prevButton.setBounds (row.removeFromRight (26));

    const auto inner = getLocalBounds().reduced (6);
    // Inset 6 px and ending 5 px above the button row: a 300 x 136 view gives a 288 x 95 display.
    display = { 6, 6, inner.getWidth(), inner.getHeight() - 24 - 5 };
}

void SlotView::mouseDown (const juce::MouseEvent& e)
{
    // Clicks outside the display are ignored here.
    if (!display.contains (e.getPosition()))
        return;
    // On an empty slot any mouse button opens the chooser.
    if (proc.getSlot (slot).loop == nullptr)
    {
        choose(); // either button: an empty slot asks for a loop
        return;
    }
    // On a loaded slot only a popup-menu click opens the menu.
    if (!e.mods.isPopupMenu())
        return;

    juce::PopupMenu m;
    m.addItem (kClearItem, sprak::tr ("Töm platsen"));
    menu.show (m, *this,
               [this] (int id)
               {
                   if (id == kClearItem)
                   {
                       proc.clearSlot (slot);
                       repaint();
                   }
               });
}

void SlotView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A long movement steps several files; upward goes back.
    wheelAccum += wheel.deltaY;
    // deltaY accumulates; each whole kWheelStep steps once and is taken off, and the remainder
    // carries to the next event, so small movements add up.
    while (std::abs (wheelAccum) >= kWheelStep)
    {
        const bool up = wheelAccum > 0.0f;
        step (up ? -1 : +1);
        wheelAccum += up ? -kWheelStep : kWheelStep;
    }
}

//==============================================================================
void SlotView::paintWaveform (juce::Graphics& g, const GruskProcessor::SlotInfo& info) const
{
    // From the loop's overview only: a paint never reads the samples.
    const auto& loop = *info.loop;
    const auto& overview = loop.overview;
    const auto& slices = loop.slices;
    const int n = (int) overview.size();
    const float dx = (float) display.getX(), dy = (float) display.getY();
    const float dw = (float) display.getWidth(), dh = (float) display.getHeight();
    // Overview entries per pixel column: 2000 entries over 288 pixels give k = 6, so every sixth
    // value is drawn.
    const int k = juce::jmax (1, n / juce::jmax (1, display.getWidth()));
    const float alpha = info.use ? 1.0f : 0.35f;
    // The wave's centre line sits 6 px below the display's middle.
    const float centre = dy + 6.0f + dh / 2.0f;
    const double length = (double) loop.numSamples();

    size_t at = 0;
    int shownGroup = -1;
    for (int l = 0; l < n; l += k)
    {
        // Sample position of entry l, used to find which slice it falls in.
        const int position = (int) (length * l / n);
        // at only moves forward, since position grows with l; it ends on the last slice starting
        // at or before position.
        while (at + 1 < slices.size() && slices[at + 1].start <= position)
            ++at;
        // Without slices the perc colour is used; a slice group is clamped to 0..5.
        const int group = slices.empty() ? gk::kGroupPerc : juce::jlimit (0, 5, slices[at].group);
        // The colour is set only when the group changes.
        if (group != shownGroup)
        {
            g.setColour (GkColours::group (group).withAlpha (alpha));
            shownGroup = group;
        }
        // Columns snap to whole pixels, so neighbours neither blur into stripes nor leave gaps.
        const float half = 0.38f * dh * overview[(size_t) l];
        const float x0 = std::round (dx + (float) l * dw / (float) n);
        const float x1 = std::round (dx + (float) (l + k) * dw / (float) n);
        g.fillRect (x0, centre - half, juce::jmax (x1 - x0, 1.0f), 2.0f * half);
    }
}

void SlotView::paint (juce::Graphics& g)
{
    using sprak::tr;
    // One copy of the slot info serves the whole paint.
    const auto info = proc.getSlot (slot);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (GkColours::panel.brighter (0.03f));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (dragOver ? GkColours::sodium : GkColours::line);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, dragOver ? 2.0f : 1.0f);

    g.setColour (GkColours::raised.darker (0.2f));
    g.fillRoundedRectangle (display.toFloat(), 3.0f);

    g.setColour (info.use ? GkColours::sodium : GkColours::muted);
    g.setFont (GkFonts::bold (18.0f));
    g.drawText (juce::String (slot + 1), display.reduced (6, 2), juce::Justification::topRight, false);

    // A refusal or a vanished file is said plainly, in the accent colour.
    const juce::String warning =
        notice.isNotEmpty() ? notice
                            : (info.missing.isNotEmpty() ? tr ("saknas:") + " " + info.missing : juce::String());

    // Waveform, name and line are drawn only when a loop with an overview exists; warning, above,
    // prefers the notice over the missing-file text.
    if (info.loop != nullptr && !info.loop->overview.empty())
    {
        paintWaveform (g, info);

        const juce::Rectangle<int> text (display.getX() + 6, display.getY() + 3, display.getWidth() - 34,
                                         display.getHeight() - 6);
        // A loud loop fills the display: the texts sit on a backing of the display's colour to stay readable.
        const auto backed = [&g] (const juce::String& s, juce::Rectangle<int> area, const juce::Font& font)
        {
            // The backing is no wider than the text or the area, whichever is smaller.
            const float width = juce::jmin ((float) area.getWidth(), font.getStringWidthFloat (s));
            g.setColour (GkColours::raised.darker (0.2f).withAlpha (0.8f));
            g.fillRoundedRectangle (area.toFloat().withWidth (width).expanded (3.0f, 0.0f), 2.0f);
            g.setFont (font);
        };
        // While loading, info.name is shown in sodium in place of the current loop's name.
        const auto name = info.loading ? info.name : shownLoopName (*info.loop);
        const auto nameArea = text.withHeight (juce::jmin (text.getHeight(), 16));
        backed (name, nameArea, GkFonts::bold (11.0f));
        g.setColour (info.loading ? GkColours::sodium : GkColours::text);
        g.drawText (name, nameArea, juce::Justification::centredLeft, true);

        juce::String line =
            warning.isNotEmpty() ? warning : juce::String ((int) info.loop->slices.size()) + tr (" bitar");
        // Shown only in a folder of several files: index 2 of count 5 reads "3 av 5", with the
        // scroll hint added only when there is no warning.
        if (info.count > 1)
            line += tr ("  ·  ") + juce::String (info.index + 1) + tr (" av ") + juce::String (info.count) +
                    (warning.isNotEmpty() ? juce::String() : tr ("  ·  scrolla"));
        // The bottom 13 px of the text area.
        const auto lineArea = text.withTrimmedTop (text.getHeight() - 13);
        backed (line, lineArea, GkFonts::regular (9.5f));
        g.setColour (warning.isNotEmpty() ? GkColours::sodium : GkColours::muted);
        g.drawText (line, lineArea, juce::Justification::centredLeft, true);
        // Returns so the empty-slot hint below is not drawn over the waveform.
        return;
    }

    // Priority: warning first, then the loading name, then the empty hint.
    juce::String hint;
    if (warning.isNotEmpty())
        hint = warning;
    else if (info.loading)
        hint = tr ("laddar ") + info.name;
    else
        hint = sprak::trU (kEmptyHint);
    g.setColour (warning.isNotEmpty() ? GkColours::sodium : GkColours::muted);
    g.setFont (GkFonts::bold (11.0f));
    // Fitted into the display, on at most three lines.
    g.drawFittedText (hint, display.reduced (8), juce::Justification::centred, 3);
}
