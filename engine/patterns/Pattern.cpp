/*
 * Holds the pattern model's name tables, its equality operators, its range clamping and its text
 * round trip. toString writes each lane as a ':'-separated header, then '|', then all 32 steps,
 * each a ','-separated field list ending in ';', and closes the lane with '/'. fromString splits
 * the text with the same separators and reads the fields by position. Missing or unreadable fields
 * keep their defaults, and each lane it reads is passed through sanitise. Coded enums travel as
 * their index. The field order in toString, parseHeader and parseStep therefore has to stay
 * identical.
 */
#include "engine/patterns/Pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gk
{
// clang-format off
const char* const rateName[kNumRates] { "1/16", "1/8", "1/16T", "1/8T", "1/32", "5-del", "7-del", "TAKT" };
// Steps per quarter note, indexed by rate. The TAKT entry is not used for timing: lanePerBeat
// derives a TAKT lane's rate from its length, and barsUntilLanesMeet skips TAKT lanes.
const int stepsPerBeat[kNumRates] { 4, 2, 6, 3, 8, 5, 7, 4 };

// Each of these tables is indexed by indexOf of its enum, so its entries follow the enum order and
// must be extended with it.
const char* const condName[kNumConditions] { "alltid", "1:2", "2:2", "1:4", "2:4", "3:4", "4:4",
                                             "75 %", "50 %", "25 %", "FILL", "ej fill", "första" };

const char* const logicName[kNumLogic] { "EGEN", "OCH KICK", "ELLER KICK", "XOR KICK", "INTE KICK", "EKO AV KICK" };
const char* const logicHelp[kNumLogic] { "spelar sina egna steg",
                                         "bara där kicken också slår",
                                         "egna steg + kickens slag",
                                         "egna steg eller kicken, aldrig båda",
                                         "bara där kicken är tyst",
                                         "ett steg efter varje kick" };
// The short form of logicName; the own-steps mode has an empty tag.
const char* const logicTag[kNumLogic] { "", "OCH", "ELLER", "XOR", "INTE", "EKO" };

const char* const pickName[kNumPick] { "FAST", "PEKARE", "HOPP" };
const char* const pickHelp[kNumPick] { "stegets egen bit", "nästa bit i gruppen varje slag", "en slumpad bit ur gruppen" };

const char* const callName[kNumCall] { "ALLTID", "FRÅGA", "SVAR" };
const char* const callHelp[kNumCall] { "spelar hela tiden", "bara takt 1–2 av 4", "bara takt 3–4 av 4" };

const char* const groupName[kNumLanes] { "KICK", "VIRVEL", "HAT", "PERC", "TON", "TEXTUR" };
// clang-format on

//==============================================================================
bool Step::operator== (const Step& o) const noexcept
{
    // Compares every stored field, including both fx slots. Floats are compared with ==, so a step
    // holding NaN is never equal to itself.
    return on == o.on && ref == o.ref && velocity == o.velocity && pitch == o.pitch && reverse == o.reverse &&
           condition == o.condition && ratchet == o.ratchet && offset == o.offset && fx[0] == o.fx[0] &&
           fx[1] == o.fx[1] && fxAmount[0] == o.fxAmount[0] && fxAmount[1] == o.fxAmount[1] && smear == o.smear;
}

bool Lane::operator== (const Lane& o) const noexcept
{
    // All lane-level fields are checked before the steps, because they are cheaper to compare.
    if (!(length == o.length && rate == o.rate && gain == o.gain && mute == o.mute && sweep == o.sweep &&
          filter == o.filter && drive == o.drive && echo == o.echo && logic == o.logic && pick == o.pick &&
          call == o.call && echoFill == o.echoFill && accentPitch == o.accentPitch &&
          reverseOffAccent == o.reverseOffAccent && lock == o.lock))
        return false;

    // Compares all kMaxSteps steps, including those past the lane's length, because those steps
    // are stored and written too.
    return std::equal (std::begin (steps), std::end (steps), std::begin (o.steps));
}

bool Pattern::operator== (const Pattern& o) const noexcept
{
    return std::equal (std::begin (lanes), std::end (lanes), std::begin (o.lanes));
}

// The values equal the Lane member defaults. Length, rate, gain, mute, steps and lock are left as
// they are.
void Lane::resetGrooveRules() noexcept
{
    logic = Logic::own;
    pick = Pick::stepSlice;
    call = Call::always;
    echoFill = false;
    accentPitch = 0;
    reverseOffAccent = false;
    sweep = 0.0f;
    filter = 0.5f;
    drive = 0.0f;
    echo = 0.0f;
}

//==============================================================================
namespace
{
    // Clamps the stored index to 0..count-1 and casts it back. For example, a Rate holding 9
    // becomes 7 (TAKT), and one holding -2 becomes 0.
    template <typename Coded> Coded clampCoded (Coded value, int count) noexcept
    {
        return static_cast<Coded> (std::clamp (indexOf (value), 0, count - 1));
    }
} // namespace

Rate clamped (Rate value) noexcept
{
    return clampCoded (value, kNumRates);
}

Condition clamped (Condition value) noexcept
{
    return clampCoded (value, kNumConditions);
}

Logic clamped (Logic value) noexcept
{
    return clampCoded (value, kNumLogic);
}

Pick clamped (Pick value) noexcept
{
    return clampCoded (value, kNumPick);
}

Call clamped (Call value) noexcept
{
    return clampCoded (value, kNumCall);
}

//==============================================================================
namespace
{
    // A non-finite value goes to the fallback instead of a bound: a NaN velocity becomes 1.0 and a
    // NaN filter becomes 0.5.
    float clampF (float v, float lo, float hi, float fallback) noexcept
    {
        if (!std::isfinite (v))
            return fallback;
        return std::clamp (v, lo, hi);
    }

    void appendInt (juce::String& s, int v)
    {
        s << v;
    }
    void appendFlag (juce::String& s, bool v)
    {
        s << (v ? "1" : "0");
    }
    void appendNumber (juce::String& s, float v)
    {
        // Uses juce::String's float formatting; parseFloat reads the result back with strtod.
        s << juce::String (v);
    }

    // Splits [begin, end) on one separator; a missing tail yields fewer parts.
    template <typename Fn> void forEachPart (const char* begin, const char* end, char sep, Fn&& fn)
    {
        int index = 0;
        const char* p = begin;
        // The condition p <= end lets an empty final part through. "a,b," yields "a", "b" and an
        // empty third part, and empty input yields one empty part. Callers either skip empty
        // ranges or let the parsers reject them.
        while (p <= end)
        {
            const char* q = p;
            while (q < end && *q != sep)
                ++q;
            fn (index++, p, q);
            if (q >= end)
                break;
            p = q + 1;
        }
    }

    bool parseInt (const char* b, const char* e, int& out)
    {
        // The copy adds the terminator that strtol needs, since the range is a slice of a larger
        // buffer.
        std::string s (b, e);
        if (s.empty())
            return false;
        char* endp = nullptr;
        const long v = std::strtol (s.c_str(), &endp, 10);
        // Rejects empty text, text with no digits and text with trailing characters. On failure
        // out is untouched, so the field keeps its prior value.
        if (endp == s.c_str() || *endp != '\0')
            return false;
        // Clamps before the cast, because long can be wider than int.
        out = (int) std::clamp (v, (long) -1000000, (long) 1000000);
        return true;
    }

    bool parseFloat (const char* b, const char* e, float& out)
    {
        std::string s (b, e);
        if (s.empty())
            return false;
        char* endp = nullptr;
        const double v = std::strtod (s.c_str(), &endp);
        // Also rejects "inf" and "nan", which strtod accepts, so no non-finite float enters
        // through the parser.
        if (endp == s.c_str() || *endp != '\0' || !std::isfinite (v))
            return false;
        out = (float) std::clamp (v, -1.0e6, 1.0e6);
        return true;
    }

    // A coded field is read as its index; sanitise brings it into range.
    template <typename Coded> bool parseCoded (const char* b, const char* e, Coded& out)
    {
        int v = 0;
        if (!parseInt (b, e, v))
            return false;
        // Any integer is stored, even one outside the enum. The sanitise run after parsing clamps
        // it.
        out = static_cast<Coded> (v);
        return true;
    }

    bool parseFlag (const char* b, const char* e, bool& out)
    {
        int v = 0;
        if (!parseInt (b, e, v))
            return false;
        // Any nonzero number, for example "2", reads as true.
        out = v != 0;
        return true;
    }

    // clang-format off
    void parseStep (const char* b, const char* e, Step& st)
    {
        // Fields are matched by position. Indexes past 13 are ignored, and a shorter list leaves
        // the later fields unchanged.
        forEachPart (b, e, ',', [&st] (int i, const char* pb, const char* pe) {
            switch (i)
            {
                case 0: parseFlag (pb, pe, st.on); break;
                case 1: parseInt (pb, pe, st.ref.slice); break;
                case 2: parseFloat (pb, pe, st.velocity); break;
                case 3: parseInt (pb, pe, st.pitch); break;
                case 4: parseFlag (pb, pe, st.reverse); break;
                case 5: parseInt (pb, pe, st.ref.loop); break;
                case 6: parseCoded (pb, pe, st.condition); break;
                case 7: parseInt (pb, pe, st.ratchet); break;
                case 8: parseFloat (pb, pe, st.offset); break;
                case 9: parseInt (pb, pe, st.fx[0]); break;
                case 10: parseFloat (pb, pe, st.fxAmount[0]); break;
                case 11: parseInt (pb, pe, st.fx[1]); break;
                case 12: parseFloat (pb, pe, st.fxAmount[1]); break;
                case 13: parseInt (pb, pe, st.smear); break;
                default: break;
            }
        });
        // Brings parsed values into range, for example ratchet 0 becomes 1 and loop 7 becomes 3.
        sanitise (st);
    }

    void parseHeader (const char* b, const char* e, Lane& ln)
    {
        // Fifteen fields, in the order toString writes them. The header is not clamped here;
        // parseLane sanitises the whole lane afterwards.
        forEachPart (b, e, ':', [&ln] (int i, const char* pb, const char* pe) {
            switch (i)
            {
                case 0: parseInt (pb, pe, ln.length); break;
                case 1: parseFlag (pb, pe, ln.mute); break;
                case 2: parseFloat (pb, pe, ln.gain); break;
                case 3: parseCoded (pb, pe, ln.rate); break;
                case 4: parseCoded (pb, pe, ln.logic); break;
                case 5: parseCoded (pb, pe, ln.pick); break;
                case 6: parseCoded (pb, pe, ln.call); break;
                case 7: parseFlag (pb, pe, ln.echoFill); break;
                case 8: parseInt (pb, pe, ln.accentPitch); break;
                case 9: parseFlag (pb, pe, ln.reverseOffAccent); break;
                case 10: parseFloat (pb, pe, ln.sweep); break;
                case 11: parseFloat (pb, pe, ln.filter); break;
                case 12: parseFloat (pb, pe, ln.drive); break;
                case 13: parseFloat (pb, pe, ln.echo); break;
                case 14: parseFlag (pb, pe, ln.lock); break;
                default: break;
            }
        });
    }

    // clang-format on

    void parseLane (const char* b, const char* e, Lane& ln)
    {
        // Only the first '|' splits the header from the steps. Without one the text is header only
        // and every step keeps its default.
        const char* bar = static_cast<const char*> (std::memchr (b, '|', (size_t) (e - b)));
        parseHeader (b, bar != nullptr ? bar : e, ln);

        if (bar != nullptr)
        {
            forEachPart (bar + 1, e, ';',
                         [&ln] (int i, const char* sb, const char* se)
                         {
                             // Ignores steps past the 32nd and empty parts, such as the one after
                             // the final ';'. A skipped step keeps its default.
                             if (i < kMaxSteps && se > sb)
                                 parseStep (sb, se, ln.steps[i]);
                         });
        }
        // Clamps the header fields and every step, including steps the text did not contain.
        sanitise (ln);
    }
} // namespace

void sanitise (Step& st) noexcept
{
    // Slice -1 is the lowest kept value; playable() treats any negative slice as silent.
    st.ref.loop = std::clamp (st.ref.loop, 0, 3);
    st.ref.slice = std::max (st.ref.slice, -1);
    st.velocity = clampF (st.velocity, 0.0f, 1.0f, 1.0f);
    st.pitch = std::clamp (st.pitch, -24, 24);
    st.condition = clamped (st.condition);
    st.ratchet = std::clamp (st.ratchet, 1, kMaxSteps);
    st.offset = clampF (st.offset, 0.0f, 0.9f, 0.0f);
    for (int k = 0; k < 2; ++k)
    {
        // Any index outside -1..kNumFx-1 becomes -1, which is the default of an unset slot.
        if (st.fx[k] < -1 || st.fx[k] >= kNumFx)
            st.fx[k] = -1;
        st.fxAmount[k] = clampF (st.fxAmount[k], 0.0f, 1.0f, 0.0f);
    }
    // Ratchet may be up to kMaxSteps here; the MIDI export further limits it to 4.
    st.smear = std::clamp (st.smear, 1, 8);
}

void sanitise (Lane& ln) noexcept
{
    // Length is kept to 1..kMaxSteps, and gain to 0..1.5 with NaN becoming 1.
    ln.length = std::clamp (ln.length, 1, kMaxSteps);
    ln.rate = clamped (ln.rate);
    ln.gain = clampF (ln.gain, 0.0f, 1.5f, 1.0f);
    ln.sweep = clampF (ln.sweep, 0.0f, 1.0f, 0.0f);
    ln.filter = clampF (ln.filter, 0.0f, 1.0f, 0.5f);
    ln.drive = clampF (ln.drive, 0.0f, 1.0f, 0.0f);
    ln.echo = clampF (ln.echo, 0.0f, 1.0f, 0.0f);
    ln.logic = clamped (ln.logic);
    ln.pick = clamped (ln.pick);
    ln.call = clamped (ln.call);
    ln.accentPitch = std::clamp (ln.accentPitch, -24, 24);
    for (auto& st : ln.steps)
        sanitise (st);
}

//==============================================================================
juce::String Pattern::toString() const
{
    juce::String s;
    // A reserve of six lanes × (64 header bytes + 32 steps × 48 bytes); the string still grows if
    // the text is longer.
    s.preallocateBytes (6 * (64 + 32 * 48));

    // clang-format off
    for (const auto& ln : lanes)
    {
        // The header order must match the case numbers in parseHeader.
        appendInt (s, ln.length);      s << ':';
        appendFlag (s, ln.mute);       s << ':';
        appendNumber (s, ln.gain);     s << ':';
        appendInt (s, indexOf (ln.rate));  s << ':';
        appendInt (s, indexOf (ln.logic)); s << ':';
        appendInt (s, indexOf (ln.pick));  s << ':';
        appendInt (s, indexOf (ln.call));  s << ':';
        appendFlag (s, ln.echoFill);   s << ':';
        appendInt (s, ln.accentPitch); s << ':';
        appendFlag (s, ln.reverseOffAccent); s << ':';
        appendNumber (s, ln.sweep);    s << ':';
        appendNumber (s, ln.filter);   s << ':';
        appendNumber (s, ln.drive);    s << ':';
        appendNumber (s, ln.echo);     s << ':';
        appendFlag (s, ln.lock);
        s << '|';

        // All 32 steps are written, even those past length, so they survive a round trip.
        for (const auto& st : ln.steps)
        {
            appendFlag (s, st.on);            s << ',';
            appendInt (s, st.ref.slice);      s << ',';
            appendNumber (s, st.velocity);    s << ',';
            appendInt (s, st.pitch);          s << ',';
            appendFlag (s, st.reverse);       s << ',';
            appendInt (s, st.ref.loop);       s << ',';
            appendInt (s, indexOf (st.condition)); s << ',';
            appendInt (s, st.ratchet);        s << ',';
            appendNumber (s, st.offset);      s << ',';
            appendInt (s, st.fx[0]);          s << ',';
            appendNumber (s, st.fxAmount[0]); s << ',';
            appendInt (s, st.fx[1]);          s << ',';
            appendNumber (s, st.fxAmount[1]); s << ',';
            appendInt (s, st.smear);
            // Ending each step with ';' leaves an empty part after the last step, which parseLane
            // skips.
            s << ';';
        }
        // '/' ends each lane; fromString reads only the first six lane parts.
        s << '/';
    }
    // clang-format on
    return s;
}

Pattern Pattern::fromString (const juce::String& text)
{
    // Lanes that are absent from the text keep the default Lane.
    Pattern p;
    // The separators are ASCII, so splitting the UTF-8 bytes cannot cut a multibyte character.
    const std::string utf8 = text.toStdString();
    const char* b = utf8.data();
    const char* e = b + utf8.size();

    forEachPart (b, e, '/',
                 [&p] (int i, const char* lb, const char* le)
                 {
                     // Only the first kNumLanes parts are read. Empty parts, such as the one after
                     // the final '/', are skipped.
                     if (i < kNumLanes && le > lb)
                         parseLane (lb, le, p.lanes[i]);
                 });
    return p;
}
} // namespace gk
