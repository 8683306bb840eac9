/*
 * Draws and edits one lane of the live pattern as a row: a name area with a flash dot and tags, a
 * step grid, and length, rate, gain, mute, lock and dice controls. refresh() copies the live
 * pattern into snapshot, and everything painted or listed in a menu comes from that copy, so each
 * edit path ends by calling refresh() again. Edits reach the processor through editLane, which
 * adds no undo entry, or through editLivePattern with undo, as clickStep and chooseLane do for
 * rule changes. Menus encode choices as the integer item IDs defined below, and the choose*
 * methods decode them. tick() polls the processor's published step and repaints only the flash dot
 * and the playhead columns.
 */
#include "editor/sections/LaneRow.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"
#include "engine/loops/Candidates.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"

#include <algorithm>
#include <cmath>

namespace
{
using sprak::tr;
using sprak::trU;

// Layout of a row (836 x 43 in the window).
constexpr int kNameWidth = 100;
// The grid starts right of the name area (x 0 to 99) and of the length and rate buttons, which
// resized() places at x 101 and 143.
constexpr int kGridX = 206;
constexpr int kGridRightMargin = 172; // grid width = row width - 378
constexpr int kButtonHeight = 26;

// Grid cells.
constexpr float kCellTopInset = 6.0f;
// Cells lose 6 px at the top and 6 at the bottom: on a 43 px row a cell spans y 6 to 37, leaving
// the strip below it for smear bars and the effect marker.
constexpr float kCellHeightLoss = 12.0f;
constexpr float kCellSideInset = 1.5f;
constexpr float kCellCorner = 3.0f;
// Off cells in columns 0, 4, 8 and so on are drawn this much brighter so those columns stand out.
constexpr float kOffBarBrighten = 0.07f;
constexpr float kNarrowTextSqueeze = 0.35f;

constexpr float kFlashDecay = 0.8f;
// Half of one 8-bit alpha level; tick() repaints the flash dot only when its alpha would move by
// more than this.
constexpr float kVisibleAlphaStep = 0.5f / 255.0f;

// Semitone offsets offered by the accent-pitch and step-pitch menus; each becomes an item ID by
// adding its base.
constexpr int kMenuAccentPitches[]{ 12, 7, 5, 0, -5, -7, -12 };
constexpr int kMenuStepPitches[]{ 12, 7, 5, 3, 0, -2, -5, -7, -12 };
// Lengths in the lane menu's length submenu; the second list holds the lengths above 16 in the
// length button's submenu.
constexpr int kLaneMenuLengths[]{ 16, 15, 14, 13, 12, 11, 10, 8, 7, 5, 3 };
constexpr int kLongerLengths[]{ 32, 28, 24, 20, 19, 17 };

// Menu item IDs. Slices are encoded as (slot + 1) * 1000 + slice, so only slices below 1000 are offered.
constexpr int kClearLane = 1;
// Length items are kLengthBase + n, so 100 to 199 decode to lengths, clamped to 1..kMaxSteps.
constexpr int kLengthBase = 100;
// Euclid items are kEuclidBase + hits; chooseLane decodes them before it tries any rule ID.
constexpr int kEuclidBase = 200;
constexpr int kEuclidFromLoop = 300;
constexpr int kRotateLeft = 301;
constexpr int kRotateRight = 302;
constexpr int kLogicBase = 400;
constexpr int kPickBase = 500;
constexpr int kCallBase = 600;
constexpr int kEchoFill = 700;
// Accent-pitch items are 824 + semitones, so +12 is 836 and -12 is 812; applyLaneRule accepts 800
// to 899 and clamps id - 824 to -24..24.
constexpr int kAccentPitchBase = 824;
constexpr int kReverseOffAccent = 900;
constexpr int kResetRules = 950;

// Step-menu IDs share small numbers with the lane menu's IDs, which is harmless because each menu
// has its own chooser.
constexpr int kStepOnOff = 1;
constexpr int kStepReverse = 2;
constexpr int kStepAccent = 3;
// Step pitch items are 100 + semitones; isStepId accepts 80 to 112.
constexpr int kStepPitchBase = 100;
// A slice item is (slot + 1) * 1000 + slice: slot 2, slice 5 gives 3005, and chooseStep recovers
// 3005 - 1000 = 2005, slot 2005 / 1000 = 2 and slice 2005 % 1000 = 5.
constexpr int kSliceIdBase = 1000;
constexpr int kSlicesPerSlot = 1000;

constexpr int kNumSlots = 4;

// A named Euclidean rhythm, looked up by euclidName for the labels in the lane menu.
struct KnownRhythm
{
    int hits, steps;
    const char* name;
};

const KnownRhythm kKnown[]{
    { 3, 8, "tresillo" },    { 5, 8, "cinquillo" },  { 7, 16, "funk-hats" }, { 5, 16, "bossa" },
    { 7, 12, "bembé" },      { 5, 12, "afro" },      { 9, 16, "samba" },     { 4, 16, "fyra på golvet" },
    { 3, 4, "galopp" },      { 2, 5, "khafif" },     { 4, 9, "aksak" },      { 5, 9, "agsag" },
    { 4, 7, "bulgarisk" },   { 3, 7, "ruchenitza" }, { 11, 16, "rumlande" }, { 13, 16, "tät funk" },
    { 8, 16, "åttondelar" }, { 16, 16, "alla" },     { 1, 16, "ett slag" },
};

// Adds a plus sign to positive numbers; negative ones already carry their minus, and zero stays
// bare.
juce::String signedNumber (int v)
{
    return (v > 0 ? "+" : "") + juce::String (v);
}

// Keeps step indexing and menu building in range even if the stored length lies outside
// 1..kMaxSteps.
int clampedLength (const gk::Lane& ln)
{
    return juce::jlimit (1, gk::kMaxSteps, ln.length);
}

// Clamped, so a stored rate outside the table still indexes rateName safely.
int rateIndex (const gk::Lane& ln)
{
    return juce::jlimit (0, gk::kNumRates - 1, gk::indexOf (ln.rate));
}

// True when any of these groove fields is off its plain value; it enables the reset item and
// switches the name area from the slice count to rule tags.
bool hasGrooveRules (const gk::Lane& ln)
{
    return ln.logic != gk::Logic::own || ln.pick != gk::Pick::stepSlice || ln.call != gk::Call::always || ln.echoFill ||
           ln.accentPitch != 0 || ln.reverseOffAccent;
}

// The slice a new step of the lane plays: the one most of its steps that are on play (the earliest of
// equally frequent ones), else the group's first candidate.
gk::Ref mainRef (const gk::Lane& ln, gk::Ref fallback)
{
    // Every playing ref is counted against all steps, so the cost is quadratic in the step count.
    // Example: lit refs A, B, B, A give A and B two each; B never replaces A because the test is
    // strict, so the earlier A wins.
    auto plays = [] (const gk::Step& s) { return s.on && s.ref.slice >= 0; };
    gk::Ref best = fallback;
    int bestCount = 0;
    for (const auto& candidate : ln.steps)
    {
        if (!plays (candidate))
            continue;
        int count = 0;
        for (const auto& other : ln.steps)
            count += (plays (other) && other.ref == candidate.ref) ? 1 : 0;
        if (count > bestCount)
        {
            bestCount = count;
            best = candidate.ref;
        }
    }
    return best;
}

gk::Step freshStep (gk::Ref ref)
{
    gk::Step st;
    st.on = true;
    st.ref = ref;
    // 0.85 is above the 0.8 shift-click threshold, so shift-clicking a freshly lit step drops it
    // to 0.5.
    st.velocity = 0.85f;
    return st; // every other field at its default: no pitch, forward, always, one hit, no locks, no smear
}

// What a left click on a column does to the lane.
void applyClick (gk::Lane& ln, int column, juce::ModifierKeys mods, int selected, gk::Ref firstCandidate)
{
    // The reference is taken before the length check, so column must already be below kMaxSteps;
    // clickStep checks that before calling.
    auto& st = ln.steps[column];
    // A click past the end only extends the lane: column 14 of a 12-step lane makes it 15 steps
    // long.
    if (column >= ln.length)
    {
        ln.length = column + 1; // the steps keep their contents
        return;
    }
    if (mods.isShiftDown())
    {
        // A step that never had a slice would light up and play nothing.
        if (!st.on && st.ref.slice < 0)
            st.ref = mainRef (ln, firstCandidate);
        st.on = true;
        // Shift toggles the accent: a velocity above 0.8 drops to 0.5, anything else rises to 1.0.
        st.velocity = st.velocity > 0.8f ? 0.5f : 1.0f;
        return;
    }
    if (st.on)
    {
        // A lit step goes off only when it is already selected or alt is held, so the first plain
        // click on it leaves the lane unchanged and only selects it.
        if (column == selected || mods.isAltDown())
            st.on = false;
        return;
    }
    // An off step is replaced wholesale, so pitch, reverse and any other settings it kept are
    // dropped.
    st = freshStep (mainRef (ln, firstCandidate));
}

// A lane-menu ID that rewrites the lane behind an undo entry.
bool applyLaneRule (gk::Lane& ln, int lane, int id)
{
    // Returns whether the ID was a rule. Logic IDs on the kick lane match no branch and return
    // false, consistent with laneMenu omitting that submenu there.
    if (id == kClearLane)
    {
        for (auto& st : ln.steps)
            st.on = false;
    }
    else if (id >= kLengthBase && id < kEuclidBase)
        ln.length = juce::jlimit (1, gk::kMaxSteps, id - kLengthBase);
    else if (id >= kLogicBase && id < kLogicBase + gk::kNumLogic && !gk::isKickLane (lane))
        ln.logic = static_cast<gk::Logic> (id - kLogicBase);
    else if (id >= kPickBase && id < kPickBase + gk::kNumPick)
        ln.pick = static_cast<gk::Pick> (id - kPickBase);
    else if (id >= kCallBase && id < kCallBase + gk::kNumCall)
        ln.call = static_cast<gk::Call> (id - kCallBase);
    else if (id == kEchoFill)
        ln.echoFill = !ln.echoFill;
    else if (id >= 800 && id < 900)
        ln.accentPitch = juce::jlimit (-24, 24, id - kAccentPitchBase);
    else if (id == kReverseOffAccent)
        ln.reverseOffAccent = !ln.reverseOffAccent;
    else if (id == kResetRules)
        ln.resetGrooveRules();
    else
        return false;
    return true;
}

// Recognises rule IDs by applying them to a throwaway lane, so the accepted set is exactly what
// applyLaneRule decodes.
bool isLaneRuleId (int lane, int id)
{
    gk::Lane scratch;
    return applyLaneRule (scratch, lane, id);
}

// A range check only; the pitch range 80 to 112 is wider than the offered 88 to 112, and slice IDs
// cover all four slots.
bool isStepId (int id)
{
    return id == kStepOnOff || id == kStepReverse || id == kStepAccent ||
           (id >= kStepPitchBase - 20 && id <= kStepPitchBase + 12) ||
           (id >= kSliceIdBase && id < kSliceIdBase + kNumSlots * kSlicesPerSlot);
}

// The items of one group's slices in one loop, ticked at the step's slice.
juce::PopupMenu sliceItems (const gk::LoopData& loop, int slot, int group, gk::Ref current)
{
    juce::PopupMenu m;
    // Slices of 1000 or more are skipped because their ID would run into the next slot's range.
    for (int slice : loop.byGroup[(size_t) group])
        if (slice >= 0 && slice < kSlicesPerSlot)
            m.addItem ((slot + 1) * kSlicesPerSlot + slice, tr ("Bit ") + juce::String (slice + 1), true,
                       current == gk::Ref{ slot, slice });
    return m;
}
} // namespace

//==============================================================================
void LaneRow::GainKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Only vertical scrolling reaches the slider.
    if (wheel.deltaY != 0.0f)
        juce::Slider::mouseWheelMove (e, wheel);
}

// The lane index is clamped, so an out-of-range index still shows and edits a real lane.
LaneRow::LaneRow (GruskProcessor& processor, int laneIndex)
    : proc (processor)
    , lane (juce::jlimit (0, gk::kNumLanes - 1, laneIndex))
{
    setOpaque (true);

    gainKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    gainKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep runs from 1.25π to 2.75π clockwise, 270 degrees with the gap at the bottom.
    gainKnob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    gainKnob.setRange (0.0, 1.5, 0.01);
    // Alt with a double-click resets the gain to 1.0 inside its 0 to 1.5 range.
    gainKnob.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    gainKnob.setColour (juce::Slider::rotarySliderFillColourId, GkColours::group (lane));
    // Gain goes through editLane, so dragging the knob adds no undo entries.
    gainKnob.onValueChange = [this]
    {
        const auto gain = (float) gainKnob.getValue();
        editLane ([gain] (gk::Lane& ln) { ln.gain = gain; });
    };
    addAndMakeVisible (gainKnob);

    muteButton.setClickingTogglesState (true);
    muteButton.onClick = [this]
    {
        const bool mute = muteButton.getToggleState();
        editLane ([mute] (gk::Lane& ln) { ln.mute = mute; });
        // refresh() repaints the name, whose colour follows mute.
        refresh();
    };
    addAndMakeVisible (muteButton);

    lengthButton.setTooltip (tr ("Spårets längd i steg. Olika längder går i polyrytm. Klicka eller scrolla."));
    lengthButton.onClick = [this]
    { popups.showMenu (lengthMenu(), lengthButton, [this] (int id) { chooseLength (id); }); };
    addAndMakeVisible (lengthButton);

    rateButton.setTooltip (
        tr ("Spårets takt. Trioler, 5- och 7-delar mot kickens fyra = polyrytm. Klicka eller scrolla."));
    rateButton.onClick = [this] { popups.showMenu (rateMenu(), rateButton, [this] (int id) { chooseRate (id); }); };
    addAndMakeVisible (rateButton);

    lockButton.setButtonText (tr ("LÅS"));
    lockButton.setClickingTogglesState (true);
    lockButton.setTooltip (tr ("LÅS: BYGG BEAT, KORS, tärningar och RULLEN lämnar spåret i fred."));
    lockButton.onClick = [this]
    {
        const bool lock = lockButton.getToggleState();
        editLane ([lock] (gk::Lane& ln) { ln.lock = lock; });
        refresh();
    };
    addAndMakeVisible (lockButton);

    diceButton.setTooltip (
        tr ("Nytt mönster och nya bitar för bara det här spåret. Följer rytmreglerna. Ångra ångrar."));
    diceButton.onClick = [this]
    {
        // randomiseLane changes the live pattern, so the snapshot is taken again afterwards.
        proc.randomiseLane (lane);
        refresh();
    };
    addAndMakeVisible (diceButton);

    // Fills the snapshot and the controls before the first paint.
    refresh();
}

LaneRow::~LaneRow() = default;

//==============================================================================
void LaneRow::setSelectedStep (int step)
{
    // Anything outside 0..kMaxSteps-1 means no selection; the old and new columns are both
    // repainted, and repaintColumn ignores -1 and columns past the grid.
    const int next = (step >= 0 && step < gk::kMaxSteps) ? step : -1;
    if (next == selectedStep)
        return;
    repaintColumn (selectedStep);
    selectedStep = next;
    repaintColumn (selectedStep);
}

void LaneRow::refresh()
{
    // paint() and the menus read only this copy, so it must be retaken after each edit.
    snapshot = proc.copyLivePattern();
    const auto& ln = snapshot.lanes[lane];

    gainKnob.setValue (ln.gain, juce::dontSendNotification);
    lengthButton.setButtonText (juce::String (ln.length));
    const int rate = rateIndex (ln);
    rateButton.setButtonText (trU (gk::rateName[rate]));
    // Length lights when it is not 16; rate lights on a 16-step lane only for rate indices 2, 3,
    // 5, 6 and 7, and on other lengths for any index but 0.
    lengthButton.setToggleState (ln.length != 16, juce::dontSendNotification);
    const bool oddRate = rate == 2 || rate == 3 || rate == 5 || rate == 6 || rate == 7;
    rateButton.setToggleState (ln.length == 16 ? oddRate : rate != 0, juce::dontSendNotification);
    muteButton.setToggleState (ln.mute, juce::dontSendNotification);
    lockButton.setToggleState (ln.lock, juce::dontSendNotification);

    // 32 columns appear as soon as any lane, not only this one, is longer than 16, so rows
    // refreshed from the same pattern share a column width.
    displaySteps = 16;
    for (const auto& other : snapshot.lanes)
        if (other.length > 16)
            displaySteps = 32;

    // Counts the slices of the group whose index equals this lane, across every loaded slot.
    sliceCount = 0;
    for (const auto* loop : proc.loopSlots().loops())
        if (loop != nullptr)
            sliceCount += (int) loop->byGroup[(size_t) lane].size();

    repaint();
}

void LaneRow::tick()
{
    const auto& published = proc.published();
    // A relaxed load is enough here: the value only drives drawing.
    const int step = published.lanes[(size_t) lane].currentStep.load (std::memory_order_relaxed);
    if (step != lastSeenStep)
    {
        lastSeenStep = step;
        // A new step restarts the flash at 1; otherwise it decays by 0.8 per tick: 1.0, 0.8, 0.64
        // and so on.
        flash = 1.0f;
    }
    else
    {
        flash *= kFlashDecay;
    }

    // The dot's alpha is 0.75 * flash + 0.25, so a flash change moves alpha by 0.75 times as much;
    // repaints stop once the change drops to about 0.0026 in flash.
    if (std::abs (flash - paintedFlash) * 0.75f > kVisibleAlphaStep)
    {
        paintedFlash = flash;
        // Expanded by a pixel so the dot's antialiased edge is redrawn too.
        repaint (flashDotBounds().getSmallestIntegerContainer().expanded (1));
    }

    const bool playing = published.hostPlaying.load (std::memory_order_relaxed) || proc.playingSelf();
    // Without playback, or with a step beyond the shown columns, no playhead is drawn.
    const int head = (playing && step >= 0 && step < displaySteps) ? step : -1;
    if (head != shownPlayhead)
    {
        repaintColumn (shownPlayhead);
        shownPlayhead = head;
        repaintColumn (shownPlayhead);
    }
}

//==============================================================================
void LaneRow::editLane (std::function<void (gk::Lane&)> change)
{
    // The inner lambda captures change by reference, so editLivePattern has to run it before this
    // call returns.
    const int l = lane;
    proc.editLivePattern (false, [l, &change] (gk::Pattern& p) { change (p.lanes[l]); });
}

void LaneRow::select (int column)
{
    if (onSelect)
        onSelect (lane, column);
}

void LaneRow::clickStep (int column, juce::ModifierKeys mods)
{
    if (column < 0 || column >= gk::kMaxSteps)
        return;

    // With no candidate slice for this lane's group nothing changes, but the column is still
    // selected.
    const auto cands = gk::candidates (proc.loopSlots().loops(), { true, true, true, true }, lane);
    if (!cands.empty())
    {
        // Only a click that changes the lane leaves an undo entry; a click that selects does not.
        auto edited = proc.copyLivePattern().lanes[lane];
        // The trial on a copy only decides whether an undo entry is needed; the same applyClick
        // then runs again on the live lane inside editLivePattern.
        const auto before = edited;
        applyClick (edited, column, mods, selectedStep, cands.front());
        if (edited != before)
        {
            // selectedStep is copied before select() below can move the selection, so the live
            // edit judges "already selected" as the trial did.
            const int l = lane, selected = selectedStep;
            const auto first = cands.front();
            proc.editLivePattern (true,
                                  [=] (gk::Pattern& p) { applyClick (p.lanes[l], column, mods, selected, first); });
        }
    }
    select (column);
    refresh();
}

//==============================================================================
juce::PopupMenu LaneRow::lengthMenu() const
{
    const auto& ln = snapshot.lanes[lane];
    // Items use the step count itself as ID, 1 to 16 here and 17 and up in the submenu, which is
    // what chooseLength reads.
    auto item = [&ln] (juce::PopupMenu& m, int n)
    { m.addItem (n, juce::String (n) + tr (" steg"), true, ln.length == n); };

    juce::PopupMenu longer;
    for (int n : kLongerLengths)
        item (longer, n);

    juce::PopupMenu m;
    // The submenu is ticked when the current length is one of those above 16.
    m.addSubMenu (tr ("Längre (upp till 32)"), longer, true, juce::Image(), ln.length > 16);
    for (int n = 16; n >= 1; --n)
        item (m, n);
    return m;
}

juce::PopupMenu LaneRow::rateMenu() const
{
    const int rate = rateIndex (snapshot.lanes[lane]);
    juce::PopupMenu m;
    for (int r = 0; r < gk::kNumRates; ++r)
        m.addItem (r + 1, trU (gk::rateName[r]), true, r == rate);
    return m;
}

juce::PopupMenu LaneRow::laneMenu() const
{
    const auto& ln = snapshot.lanes[lane];
    // The Euclid list runs from 1 hit to the clamped length.
    const int length = clampedLength (ln);

    juce::PopupMenu m;

    juce::PopupMenu lengths;
    for (int n : kLaneMenuLengths)
        lengths.addItem (kLengthBase + n, juce::String (n) + tr (" steg"), true, ln.length == n);
    m.addSubMenu (tr ("Längd (udda längder går i polyrytm)"), lengths);

    m.addSectionHeader (tr ("EUKLID"));
    // The Euclid item whose hit count equals the number of lit steps is ticked, whatever their
    // positions.
    int active = 0;
    for (int i = 0; i < length; ++i)
        active += ln.steps[i].on ? 1 : 0;
    juce::PopupMenu euclid;
    for (int k = 1; k <= length; ++k)
    {
        // Counts without a known name fall back to a name for all steps or for one hit, and
        // otherwise show an empty name.
        const char* name = euclidName (k, length);
        if (name == nullptr)
            name = k == length ? "alla" : (k == 1 ? "ett slag" : "");
        // Composed piece by piece, so that the number, the separator and the name each find their English.
        const auto text = juce::String (k) + tr (" av ") + juce::String (length) + tr (" · ") + trU (name);
        euclid.addItem (kEuclidBase + k, text, true, k == active);
    }
    m.addSubMenu (tr ("Fyll jämnt med slag"), euclid);
    m.addItem (kEuclidFromLoop, tr ("Euklid ur loopen (loopens eget mönster)"));
    m.addItem (kRotateLeft, tr ("Rotera ett steg åt vänster"));
    m.addItem (kRotateRight, tr ("Rotera ett steg åt höger"));

    m.addSectionHeader (tr ("GROOVE-REGLER (spelas live, stegen ändras inte)"));
    auto named = [] (const char* name, const char* help) { return trU (name) + tr ("  –  ") + trU (help); };
    // Logic rules are not offered on the kick lane, and applyLaneRule refuses them there as well.
    if (!gk::isKickLane (lane))
    {
        juce::PopupMenu logic;
        for (int j = 0; j < gk::kNumLogic; ++j)
            logic.addItem (kLogicBase + j, named (gk::logicName[j], gk::logicHelp[j]), true,
                           gk::indexOf (ln.logic) == j);
        m.addSubMenu (tr ("Logik mot kicken"), logic);
    }
    juce::PopupMenu pick;
    for (int j = 0; j < gk::kNumPick; ++j)
        pick.addItem (kPickBase + j, named (gk::pickName[j], gk::pickHelp[j]), true, gk::indexOf (ln.pick) == j);
    m.addSubMenu (tr ("Bitval"), pick);
    juce::PopupMenu call;
    for (int j = 0; j < gk::kNumCall; ++j)
        call.addItem (kCallBase + j, named (gk::callName[j], gk::callHelp[j]), true, gk::indexOf (ln.call) == j);
    m.addSubMenu (tr ("Fråga / svar"), call);
    m.addItem (kEchoFill, tr ("Fyll hålen med eko"), true, ln.echoFill);
    juce::PopupMenu accents;
    for (int v : kMenuAccentPitches)
        accents.addItem (kAccentPitchBase + v, v == 0 ? tr ("av") : signedNumber (v) + tr (" halvtoner"), true,
                         ln.accentPitch == v);
    m.addSubMenu (tr ("Tonhöjd på accenterna"), accents);
    m.addItem (kReverseOffAccent, tr ("Baklänges där det inte är accent"), true, ln.reverseOffAccent);
    // Enabled only while some groove rule is set.
    m.addItem (kResetRules, tr ("Nollställ GROOVE-reglerna"), hasGrooveRules (ln));
    m.addSeparator();
    m.addItem (kClearLane, tr ("Rensa spåret"));
    return m;
}

juce::PopupMenu LaneRow::stepMenu (int step) const
{
    // Clamped, so an out-of-range step still reads a real step.
    const auto& st = snapshot.lanes[lane].steps[juce::jlimit (0, gk::kMaxSteps - 1, step)];

    juce::PopupMenu m;
    m.addItem (kStepOnOff, st.on ? tr ("Av") : tr ("På"));
    m.addItem (kStepReverse, tr ("Baklänges"), true, st.reverse);
    // Ticked above 0.9, the same threshold chooseStep toggles on.
    m.addItem (kStepAccent, tr ("Accent"), true, st.velocity > 0.9f);

    juce::PopupMenu pitch;
    for (int v : kMenuStepPitches)
        pitch.addItem (kStepPitchBase + v,
                       v == 0 ? juce::String ("0") + tr (" (original)") : signedNumber (v) + tr (" halvtoner"), true,
                       st.pitch == v);
    m.addSubMenu (tr ("Tonhöjd"), pitch);

    juce::PopupMenu slices;
    const auto loops = proc.loopSlots().loops();
    for (int s = 0; s < kNumSlots; ++s)
    {
        const auto* loop = loops[(size_t) s];
        if (loop == nullptr)
            continue;
        // The step's own group comes first, then a submenu for each other group with slices in
        // this loop; ticks follow the step's current ref.
        auto own = sliceItems (*loop, s, lane, st.ref);
        juce::PopupMenu others;
        for (int g = 0; g < gk::kNumGroups; ++g)
            if (g != lane && !loop->byGroup[(size_t) g].empty())
                others.addSubMenu (trU (gk::groupName[g]), sliceItems (*loop, s, g, st.ref));
        // The submenu for other groups is attached only when it has entries.
        if (others.getNumItems() > 0)
            own.addSubMenu (tr ("Från andra grupper"), others);
        slices.addSubMenu (tr ("Loop ") + juce::String (s + 1) + tr ("  ·  ") + tr (loop->name), own);
    }
    m.addSubMenu (tr ("Byt bit"), slices);
    return m;
}

void LaneRow::chooseLength (int itemId)
{
    if (itemId < 1 || itemId > gk::kMaxSteps)
        return;
    editLane ([itemId] (gk::Lane& ln) { ln.length = itemId; });
    refresh();
}

void LaneRow::chooseRate (int itemId)
{
    if (itemId < 1 || itemId > gk::kNumRates)
        return;
    editLane ([itemId] (gk::Lane& ln) { ln.rate = static_cast<gk::Rate> (itemId - 1); });
    refresh();
}

void LaneRow::chooseLane (int itemId)
{
    // Euclid IDs 201 to 200 + kMaxSteps set that many hits.
    if (itemId > kEuclidBase && itemId <= kEuclidBase + gk::kMaxSteps)
        proc.applyEuclid (lane, itemId - kEuclidBase, 0, 0);
    else if (itemId == kEuclidFromLoop)
        euclidFromLoop();
    else if (itemId == kRotateLeft || itemId == kRotateRight)
        proc.rotateLane (lane, itemId == kRotateLeft ? -1 : 1); // its own undo entry
    else if (isLaneRuleId (lane, itemId))
    {
        // Rule IDs run once more, now on the live lane and with an undo entry; isLaneRuleId above
        // only used a scratch lane to recognise them.
        const int l = lane;
        proc.editLivePattern (true, [l, itemId] (gk::Pattern& p) { applyLaneRule (p.lanes[l], l, itemId); });
    }
    else
        return;
    // A dismissed menu (0) and unknown IDs return before this, so nothing is refreshed for them.
    refresh();
}

void LaneRow::chooseStep (int step, int itemId)
{
    if (step < 0 || step >= gk::kMaxSteps || !isStepId (itemId))
        return;
    editLane (
        [step, itemId] (gk::Lane& ln)
        {
            auto& st = ln.steps[step];
            // A slice choice lights the step and sets its ref, then returns before the slice
            // fallback below.
            if (itemId >= kSliceIdBase)
            {
                const int code = itemId - kSliceIdBase;
                st.on = true;
                st.ref = { code / kSlicesPerSlot, code % kSlicesPerSlot };
                return;
            }
            if (itemId == kStepOnOff)
                st.on = !st.on;
            else if (itemId == kStepReverse)
            {
                // Reverse, accent and pitch also light the step, so the change is heard.
                st.reverse = !st.reverse;
                st.on = true;
            }
            else if (itemId == kStepAccent)
            {
                st.on = true;
                // The accent toggles on the 0.9 threshold the menu ticks by, between 1.0 and 0.6.
                st.velocity = st.velocity > 0.9f ? 0.6f : 1.0f;
            }
            else
            {
                st.on = true;
                st.pitch = itemId - kStepPitchBase;
            }
            // A step lit with no slice gets slice 0 so it has something to play; its loop field is
            // left as it is.
            if (st.on && st.ref.slice < 0)
                st.ref.slice = 0;
        });
    refresh();
}

void LaneRow::euclidFromLoop()
{
    const auto loops = proc.loopSlots().loops();
    const auto use = proc.loopSlots().use();
    // Clamped to 60..200 BPM, so a zero tempo cannot divide by zero below.
    const double bpm = juce::jlimit (60.0, 200.0, proc.published().tempoBpm.load (std::memory_order_relaxed));

    int mask = 0;
    bool found = false;
    // Only slots marked in use contribute, and the hits of all of them merge into one mask.
    for (size_t s = 0; s < loops.size(); ++s)
    {
        const auto* loop = loops[s];
        if (loop == nullptr || !use[s])
            continue;
        // One sixteenth in samples: at 120 BPM and 44100 Hz, 0.5 s * 0.25 * 44100 = 5512.5.
        const double sixteenth = 60.0 / bpm * 0.25 * loop->sampleRate;
        for (int slice : loop->byGroup[(size_t) lane])
        {
            if (slice < 0 || slice >= (int) loop->slices.size())
                continue;
            found = true;
            // At that rate a slice starting at sample 11025 rounds to index 2; indices fold into
            // one bar of 16, negatives wrapped upward, and that one sets bit 2.
            const auto index = (long long) std::llround (loop->slices[(size_t) slice].start / sixteenth);
            mask |= 1 << (int) (((index % 16) + 16) % 16);
        }
    }

    if (!found)
    {
        popups.showNotice ("GRUSK", tr ("Ingen av looparna har några bitar i ") + trU (gk::groupName[lane]) +
                                        tr (". Ladda en loop som har det, eller välj antal slag själv."));
        return;
    }
    // The fitted hits and rotation are written over 16 steps.
    const auto fit = fitEuclid (mask);
    proc.applyEuclid (lane, fit.hits, fit.rotation, 16);
}

const char* LaneRow::euclidName (int hits, int steps) noexcept
{
    // A linear scan; the first match wins.
    for (const auto& known : kKnown)
        if (known.hits == hits && known.steps == steps)
            return known.name;
    return nullptr;
}

LaneRow::EuclidFit LaneRow::fitEuclid (int mask16) noexcept
{
    EuclidFit best;
    // 17 is above the worst possible score of 16, so the first pattern tried always becomes the
    // first best.
    int bestScore = 17;
    for (int k = 1; k <= 16; ++k)
        for (int r = 0; r < 16; ++r)
        {
            int score = 0;
            for (int p = 0; p < 16; ++p)
            {
                // Position p is a hit when (k * (p + r)) % 16 < k: for k = 4, r = 0 that gives p =
                // 0, 4, 8, 12, and r = 1 moves them one step earlier, to 3, 7, 11, 15.
                const bool hit = (k * (p + r)) % 16 < k;
                const bool heard = ((mask16 >> p) & 1) != 0;
                score += hit != heard ? 1 : 0;
            }
            // The strict test keeps the smallest k, then the smallest r, among equal scores; a
            // mask with bits 0, 4, 8 and 12 scores 0 at k = 4, r = 0.
            if (score < bestScore)
            {
                bestScore = score;
                best = { k, r };
            }
        }
    return best;
}

//==============================================================================
void LaneRow::resized()
{
    // Fixed pixel positions; the right-hand controls are placed back from the right edge.
    const int w = getWidth(), h = getHeight();
    const int buttonY = (h - kButtonHeight) / 2;
    nameArea = { 0, 0, kNameWidth, h };
    lengthButton.setBounds (101, buttonY, 36, kButtonHeight);
    rateButton.setBounds (143, buttonY, 54, kButtonHeight);
    // The grid is the row width minus 378 and never negative: 836 px gives 458 px.
    gridArea = { kGridX, 0, juce::jmax (0, w - kGridX - kGridRightMargin), h };
    muteButton.setBounds (w - 32, buttonY, 30, kButtonHeight);
    lockButton.setBounds (w - 73, buttonY, 38, kButtonHeight);
    diceButton.setBounds (w - 104, buttonY, 28, kButtonHeight);
    gainKnob.setBounds (w - 156, (h - 44) / 2, 44, 44);
}

juce::Rectangle<float> LaneRow::columnBounds (int column) const noexcept
{
    // Column width follows displaySteps: 458 px over 16 columns is 28.625 px, over 32 about 14.3
    // px.
    const float width = (float) gridArea.getWidth() / (float) displaySteps;
    return { (float) gridArea.getX() + (float) column * width, (float) gridArea.getY(), width,
             (float) gridArea.getHeight() };
}

juce::Rectangle<float> LaneRow::getCellBounds (int column) const noexcept
{
    return columnBounds (column)
        .withTrimmedTop (kCellTopInset)
        .withHeight ((float) gridArea.getHeight() - kCellHeightLoss)
        .reduced (kCellSideInset, 0.0f);
}

juce::Rectangle<float> LaneRow::flashDotBounds() const noexcept
{
    // A 10 px dot at x 6, centred vertically on the name area.
    return { 6.0f, (float) nameArea.getCentreY() - 5.0f, 10.0f, 10.0f };
}

void LaneRow::repaintColumn (int column)
{
    // -1 and columns outside the shown grid are ignored, which setSelectedStep and tick rely on.
    if (column < 0 || column >= displaySteps)
        return;
    // The selection outline reaches 2 pixels outside the cell; smear bars pass under neighbours.
    repaint (columnBounds (column).expanded (3.0f, 0.0f).getSmallestIntegerContainer());
}

//==============================================================================
void LaneRow::paint (juce::Graphics& g)
{
    // The row is opaque, so it paints its panel colour before anything else.
    g.fillAll (GkColours::panel);
    const auto& ln = snapshot.lanes[lane];

    // Skipped when the clip misses it, as in column-only repaints.
    if (g.clipRegionIntersects (nameArea))
        paintNameArea (g, ln);

    const auto colour = GkColours::group (lane);

    // Smear bars first, under the cells.
    const float barY = (float) gridArea.getBottom() - 9.0f;
    // Only lit steps within both the lane length and the shown columns draw smear bars; a bar
    // covers st.smear columns, cut at the grid end, so smear 3 at step 5 covers columns 5 to 7.
    for (int i = 0; i < juce::jmin (ln.length, displaySteps); ++i)
    {
        const auto& st = ln.steps[i];
        if (!st.on || st.smear <= 1)
            continue;
        const int last = juce::jmin (displaySteps, i + st.smear) - 1;
        const float left = columnBounds (i).getX() + 3.0f;
        const float right = columnBounds (last).getRight() - 3.0f;
        g.setColour (colour.withAlpha (ln.mute ? 0.12f : 0.30f));
        g.fillRoundedRectangle ({ left, barY, juce::jmax (0.0f, right - left), 4.0f }, 2.0f);
    }

    // The same expanded bounds as repaintColumn, so a column repaint also redraws the outline
    // overhang of its neighbours.
    for (int i = 0; i < displaySteps; ++i)
        if (g.clipRegionIntersects (columnBounds (i).expanded (3.0f, 0.0f).getSmallestIntegerContainer()))
            paintCell (g, ln, i);
}

void LaneRow::paintNameArea (juce::Graphics& g, const gk::Lane& ln)
{
    const auto colour = GkColours::group (lane);
    // Alpha runs from 0.25 at rest to 1.0 just after a new step.
    g.setColour (colour.withAlpha (0.75f * flash + 0.25f));
    g.fillEllipse (flashDotBounds());

    const int half = nameArea.getHeight() / 2;
    g.setColour (ln.mute ? GkColours::muted : GkColours::text);
    g.setFont (GkFonts::regular (14.0f));
    g.drawText (trU (gk::groupName[lane]), juce::Rectangle<int> (24, 0, 70, half), juce::Justification::bottomLeft,
                true);

    const juce::Rectangle<int> second (24, half, kNameWidth - 24, nameArea.getHeight() - half);
    // Rule tags replace the slice count whenever any groove rule is set.
    if (hasGrooveRules (ln))
    {
        juce::StringArray tags;
        if (ln.logic != gk::Logic::own)
            tags.add (trU (gk::logicTag[gk::indexOf (gk::clamped (ln.logic))]));
        if (ln.pick == gk::Pick::nextInGroup)
            tags.add (tr ("PEK"));
        else if (ln.pick == gk::Pick::randomInGroup)
            tags.add (tr ("HOPP"));
        if (ln.call == gk::Call::question)
            tags.add (tr ("FRÅGA"));
        else if (ln.call == gk::Call::answer)
            tags.add (tr ("SVAR"));
        if (ln.echoFill)
            tags.add (tr ("HÅL"));
        if (ln.accentPitch != 0)
            tags.add (signedNumber (ln.accentPitch));
        if (ln.reverseOffAccent)
            tags.add ("REV");
        g.setColour (GkColours::cold);
        g.setFont (GkFonts::regular (9.5f));
        // One line, squeezed down to 0.7 of its width before it is cut.
        g.drawFittedText (tags.joinIntoString (tr (" · ")), second, juce::Justification::topLeft, 1, 0.7f);
    }
    else
    {
        g.setColour (GkColours::muted);
        g.setFont (GkFonts::regular (10.0f));
        g.drawText (juce::String (sliceCount) + tr (sliceCount == 1 ? " bit" : " bitar"), second,
                    juce::Justification::topLeft, true);
    }
}

void LaneRow::paintCell (juce::Graphics& g, const gk::Lane& ln, int i)
{
    const auto cell = getCellBounds (i);
    const auto colour = GkColours::group (lane);

    // Columns past the lane's length show only an outline.
    if (i >= ln.length)
    {
        g.setColour (GkColours::line);
        g.drawRoundedRectangle (cell, kCellCorner, 1.0f);
    }
    else
    {
        const auto& st = ln.steps[i];
        if (!st.on)
        {
            // Off cells in every fourth column are brighter.
            g.setColour (i % 4 == 0 ? GkColours::raised.brighter (kOffBarBrighten) : GkColours::raised);
            g.fillRoundedRectangle (cell, kCellCorner);
        }
        else
        {
            // Lit cells take alpha from velocity, 0.35 at 0 up to 1.0 at full; a muted lane draws
            // every lit cell at 0.25.
            g.setColour (colour.withAlpha (ln.mute ? 0.25f : 0.65f * juce::jlimit (0.0f, 1.0f, st.velocity) + 0.35f));
            g.fillRoundedRectangle (cell, kCellCorner);

            const auto ink = GkColours::ground.withAlpha (0.85f);
            const bool conditioned = st.condition != gk::Condition::always;
            // The label is loop.slice counted from 1, so ref {0, 4} reads 1.5, with a signed pitch
            // line below when the step is pitched; a condition takes the bottom 11 px.
            auto textArea = cell;
            if (conditioned)
                textArea.removeFromBottom (11.0f);
            // One line each, squeezed rather than wrapped: a 32-column cell is narrow.
            juce::StringArray lines{ juce::String (st.ref.loop + 1) + "." + juce::String (st.ref.slice + 1) };
            if (st.pitch != 0)
                lines.add (signedNumber (st.pitch));
            g.setColour (ink);
            g.setFont (GkFonts::regular (9.0f));
            const float lineHeight = 10.0f;
            // Lines of 10 px each are stacked and centred vertically in the text area.
            auto lineArea = textArea.withSizeKeepingCentre (textArea.getWidth(), lineHeight * (float) lines.size());
            for (const auto& line : lines)
                g.drawFittedText (line, lineArea.removeFromTop (lineHeight).toNearestInt(),
                                  juce::Justification::centred, 1, kNarrowTextSqueeze);

            if (st.reverse)
            {
                juce::Path triangle;
                // The reverse mark is a small triangle in the top-right corner.
                const float right = cell.getRight() - 2.0f, top = cell.getY() + 2.0f;
                triangle.addTriangle (right - 6.0f, top + 3.0f, right, top, right, top + 6.0f);
                g.fillPath (triangle);
            }
            // One dot per repeat beyond the first, at most 8, so ratchet 1 draws none.
            for (int d = 0; d < st.ratchet - 1 && d < 8; ++d)
                g.fillEllipse (cell.getX() + 2.0f + 5.0f * (float) d, cell.getY() + 2.0f, 3.5f, 3.5f);
            if (conditioned)
            {
                g.setFont (GkFonts::regular (8.0f));
                g.drawFittedText (trU (gk::condName[gk::indexOf (gk::clamped (st.condition))]),
                                  cell.withTop (cell.getBottom() - 11.0f).toNearestInt(), juce::Justification::centred,
                                  1, kNarrowTextSqueeze);
            }
            if (st.offset > 0.01f)
            {
                // The offset marker rises from the bottom edge as the offset goes from 0 to 1.
                const float rise = juce::jlimit (0.0f, 1.0f, st.offset) * (cell.getHeight() - 2.0f);
                g.fillRect (cell.getX(), cell.getBottom() - 2.0f - rise, 2.0f, 2.0f);
            }
            // The effect marker sits in the strip just below the cell when either effect slot is
            // not -1.
            if (st.fx[0] != -1 || st.fx[1] != -1)
            {
                g.setColour (GkColours::cold);
                g.fillRoundedRectangle ({ cell.getX() + 3.0f, cell.getBottom() + 1.0f, cell.getWidth() - 6.0f, 2.5f },
                                        1.0f);
            }
        }
    }

    // The playhead is outlined inside the cell, and the selection 1 px outside it with a 2 px
    // stroke, within the 3 px that repaintColumn covers.
    if (i == shownPlayhead)
    {
        g.setColour (GkColours::text);
        g.drawRoundedRectangle (cell.reduced (0.5f), kCellCorner, 1.6f);
    }
    if (i == selectedStep)
    {
        g.setColour (GkColours::sodium);
        g.drawRoundedRectangle (cell.expanded (1.0f), 4.0f, 2.0f);
    }
}

//==============================================================================
void LaneRow::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    if (nameArea.contains (pos))
    {
        popups.showMenu (laneMenu(), *this, [this] (int id) { chooseLane (id); });
        return;
    }
    // A zero-width grid would divide by zero in the column calculation below.
    if (!gridArea.contains (pos) || gridArea.getWidth() <= 0)
        return;

    // x 306 on a 458 px, 16-column grid gives (100 * 16) / 458 = 3.
    const int column =
        juce::jlimit (0, displaySteps - 1, (pos.x - gridArea.getX()) * displaySteps / gridArea.getWidth());
    // The popup test comes first, so a popup click opens the step menu and never toggles a step.
    if (e.mods.isPopupMenu())
        popups.showMenu (stepMenu (column), *this, [this, column] (int id) { chooseStep (column, id); });
    else if (e.mods.isLeftButtonDown())
        clickStep (column, e.mods);
}

void LaneRow::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Horizontal scrolling is no request to change anything.
    if (wheel.deltaY == 0.0f)
        return;
    // Only the direction counts: one step per wheel event.
    const int delta = wheel.deltaY > 0.0f ? 1 : -1;
    const auto pos = e.getEventRelativeTo (this).getPosition();
    // Length clamps at 1 and kMaxSteps, while rate wraps, so index 0 scrolled down becomes the
    // last rate.
    if (lengthButton.getBounds().contains (pos))
        editLane ([delta] (gk::Lane& ln) { ln.length = juce::jlimit (1, gk::kMaxSteps, ln.length + delta); });
    else if (rateButton.getBounds().contains (pos))
        editLane ([delta] (gk::Lane& ln)
                  { ln.rate = static_cast<gk::Rate> ((rateIndex (ln) + delta + gk::kNumRates) % gk::kNumRates); });
    else
        return;
    // Reached only after an edit; scrolling over the rest of the row returns above.
    refresh();
}
