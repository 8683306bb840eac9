// grusk-host against a probe instrument that reports what the host hands it: transport
// positions at every frame, MIDI and parameter changes at their frames, state, lifecycle.

#include "PluginInfo.h"
#include "PluginInstance.h"
#include "Renderer.h"
#include "Timeline.h"
#include "UridMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace gkhost;

namespace
{
constexpr const char* probeUri = "urn:grusk-test:host-probe";

struct Probe
{
    Probe()
    {
        // The probe comes from its bundle; LV2_PATH only has to supply the LV2 specifications.
        ::setenv ("LV2_PATH", "/usr/lib/lv2:/usr/local/lib/lv2", 1);
        std::string error;
        // The probe bundle path is given at build time, so the probe loads without any search.
        loaded = info.load (probeUri, GRUSK_HOST_PROBE_BUNDLE, error);
        EXPECT_TRUE (loaded) << error;
    }

    PluginInfo info;
    UridMap map;
    bool loaded = false;
};

struct Rendered
{
    // position and gain collect output channels 0 and 1 across all blocks, one value per frame.
    std::vector<float> position, gain;
    std::vector<std::pair<int64_t, OutputEvent>> events;
    RenderStats stats;
    bool ok = false;
    std::string error;
};

// Fails the test on any script or build error. With the default 48000 Hz and 120 bpm, a beat is
// 24000 frames.
std::vector<TimelineEvent> timeline (const std::string& script, double rate = 48000.0, double bpm = 120.0)
{
    TimelineBuilder b;
    const auto e = b.addText (script, "script");
    EXPECT_EQ (e, "");
    auto r = b.build (rate, bpm);
    EXPECT_EQ (r.error, "");
    return r.events;
}

Rendered renderProbe (Probe& p, PluginInstance& plugin, const RenderSettings& s, std::vector<TimelineEvent> events,
                      const std::vector<ParamChange>& initial = {})
{
    // The script names parameters by text. Each one is resolved here to its URID and parsed value;
    // an unknown name fails the test and its event is left unresolved.
    for (auto& e : events)
    {
        if (e.kind != TimelineEvent::Kind::param)
            continue;

        const auto* param = p.info.findParam (e.name);
        EXPECT_NE (param, nullptr) << e.name;

        if (param == nullptr)
            continue;

        float v = 0.0f;
        std::string error;
        EXPECT_TRUE (PluginInfo::parseValue (*param, e.text, v, error)) << error;
        e.property = p.map.map (param->uri.c_str());
        e.value = v;
    }

    Rendered r;
    RenderCallbacks cb;
    // The probe writes its transport beat to channel 0 and its gain to channel 1, so exactly two
    // channels are expected.
    cb.audio = [&] (const float* const* ch, int n, uint32_t frames)
    {
        EXPECT_EQ (n, 2);
        r.position.insert (r.position.end(), ch[0], ch[0] + frames);
        r.gain.insert (r.gain.end(), ch[1], ch[1] + frames);
        return true;
    };
    cb.event = [&] (int64_t frame, const OutputEvent& e) { r.events.emplace_back (frame, e); };
    r.ok = render (plugin, p.map, s, initial, events, cb, r.stats, r.error);
    return r;
}

InstanceConfig config (uint32_t block = 256)
{
    InstanceConfig c;
    c.sampleRate = 48000.0;
    c.maxBlock = block;
    c.atomCapacity = 8336;
    return c;
}
} // namespace

TEST (HostProbe, DescriptionComesInDocumentOrderWithRangesAndChoices)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    EXPECT_EQ (p.info.uri, probeUri);
    EXPECT_EQ (p.info.name, "Host probe");
    EXPECT_EQ (p.info.classUri, "http://lv2plug.in/ns/lv2core#InstrumentPlugin");
    ASSERT_EQ (p.info.ports.size(), 8u);
    EXPECT_EQ (p.info.ports[2].type, PortInfo::Type::atom);
    EXPECT_TRUE (p.info.ports[2].isInput);
    EXPECT_EQ (p.info.ports[2].minimumSize, 9000u);
    EXPECT_EQ (p.info.ports[2].supports, (std::vector<std::string>{ "http://lv2plug.in/ns/ext/midi#MidiEvent",
                                                                    "http://lv2plug.in/ns/ext/patch#Message",
                                                                    "http://lv2plug.in/ns/ext/time#Position" }));

    // The data lists "mode" before "gain"; RDF alone would give them sorted.
    ASSERT_EQ (p.info.params.size(), 2u);
    EXPECT_EQ (p.info.params[0].id, "mode");
    EXPECT_EQ (p.info.params[1].id, "gain");
    const auto& gain = p.info.params[1];
    EXPECT_EQ (gain.label, "Gain");
    EXPECT_EQ (gain.minimum, 0.0f);
    EXPECT_EQ (gain.maximum, 2.0f);
    EXPECT_EQ (gain.defaultValue, 1.0f);
    EXPECT_TRUE (gain.writable);
    EXPECT_TRUE (p.info.params[0].enumeration);
    ASSERT_EQ (p.info.params[0].scalePoints.size(), 3u);
    EXPECT_EQ (p.info.params[0].scalePoints[1].label, "second");

    EXPECT_EQ (p.info.findParam ("gain"), &gain);
    EXPECT_EQ (p.info.findParam ("Gain"), &gain);
    EXPECT_EQ (p.info.findParam ("urn:grusk-test:host-probe#gain"), &gain);
    EXPECT_EQ (p.info.findParam ("volume"), nullptr);

    struct Case
    {
        const char* param;
        const char* text;
        bool ok;
        float value;
    };

    // Numbers outside the range are clamped (9 gives 2, -1 gives 0), and "true" gives the maximum.
    // An enumeration accepts its labels and returns their index. Rejected text must be named in
    // the error.
    const Case cases[] = {
        { "gain", "1.5", true, 1.5f },     { "gain", "9", true, 2.0f },      { "gain", "-1", true, 0.0f },
        { "gain", "true", true, 2.0f },    { "gain", "loud", false, 0.0f },  { "gain", "", false, 0.0f },
        { "mode", "first", true, 0.0f },   { "mode", "second", true, 1.0f }, { "mode", "third", true, 2.0f },
        { "mode", "fourth", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        float v = -99.0f;
        std::string error;
        EXPECT_EQ (PluginInfo::parseValue (*p.info.findParam (c.param), c.text, v, error), c.ok) << c.text;

        if (c.ok)
            EXPECT_EQ (v, c.value) << c.text;
        else
            EXPECT_NE (error.find (c.text), std::string::npos) << error;
    }
}

TEST (HostProbe, TransportPositionIsRightAtEveryFrameAcrossSplitBlocks)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    PluginInstance plugin (p.info, p.map, config());
    ASSERT_TRUE (plugin.ok()) << plugin.error();
    plugin.activate();

    // None of these changes falls on a block boundary.
    const auto events = timeline ("1:2.5 tempo 60\n"
                                  "1:3 stop\n"
                                  "2:1 locate 9:1\n"
                                  "2:1 play\n"
                                  "2:2.25 tempo 90\n");
    RenderSettings s;
    s.block = 256;
    s.totalFrames = 432000; // three bars on the grid
    const auto r = renderProbe (p, plugin, s, events);
    ASSERT_TRUE (r.ok) << r.error;
    ASSERT_EQ (r.position.size(), 432000u);

    // The transport, walked frame by frame.
    double beat = 0.0, bpm = 120.0;
    bool playing = true;
    size_t next = 0, mismatches = 0;

    for (int64_t f = 0; f < 432000; ++f)
    {
        for (; next < events.size() && events[next].frame == f; ++next)
        {
            const auto& e = events[next];

            if (e.kind == TimelineEvent::Kind::tempo)
                bpm = e.value;
            else if (e.kind == TimelineEvent::Kind::stop)
                playing = false;
            else if (e.kind == TimelineEvent::Kind::play)
                playing = true;
            else if (e.kind == TimelineEvent::Kind::locate)
                beat = e.value;
        }

        // A tolerance of 2e-3 beats; only the first five mismatches are reported, though all are
        // counted.
        if (std::fabs (r.position[(size_t) f] - beat) > 2.0e-3 && mismatches++ < 5)
            ADD_FAILURE() << "frame " << f << ": plugin saw beat " << r.position[(size_t) f] << ", expected " << beat;

        if (playing)
            beat += bpm / (60.0 * 48000.0);
    }

    EXPECT_EQ (mismatches, 0u);
    // At 24000 frames per beat, 1:2.5 is 1.5 beats, or 36000. At 60 bpm, half a beat more reaches
    // 1:3 at 60000. The numbers fit four-beat bars: two beats more give 2:1 at 156000, and 1.25
    // beats more give 2:2.25 at 216000.
    EXPECT_EQ (events[0].frame, 36000);
    EXPECT_EQ (events[1].frame, 60000);
    EXPECT_EQ (events[2].frame, 156000);
    EXPECT_EQ (events[4].frame, 216000);
    EXPECT_EQ (plugin.controlValue ("faults"), 0.0f);
    EXPECT_EQ (plugin.controlValue ("maxBlock"), 256.0f);
    EXPECT_EQ (r.stats.frames, 432000);
    // 432000 / 256 is 1687 full blocks plus a 128-frame rest. The five events fall on four
    // distinct frames, each splitting a block: 1687 + 1 + 4.
    EXPECT_EQ (r.stats.runCalls, 432000u / 256u + 1u + 4u); // one partial block, four splits
}

TEST (HostProbe, PositionOnlyOnChangeLeavesOtherRunsWithout)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    PluginInstance plugin (p.info, p.map, config());
    plugin.activate();
    RenderSettings s;
    s.totalFrames = 2048;
    // With this off, position goes only into the first block and into blocks where the transport
    // changes.
    s.positionEveryBlock = false;
    const auto r = renderProbe (p, plugin, s, timeline ("1000f stop\n"));
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.position[0], 0.0f);
    // The probe writes -1 in runs that received no position.
    EXPECT_EQ (r.position[256], -1.0f); // no position in the second block
    // At 120 bpm the transport moves 2 beats per second, so frame 1000 is at beat 1000 * 2 /
    // 48000.
    EXPECT_NEAR (r.position[1000], 1000.0 * 2.0 / 48000.0, 1e-6);
    EXPECT_EQ (r.position[1024], -1.0f);
}

TEST (HostProbe, MidiArrivesAtItsFrameAndComesBack)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    PluginInstance plugin (p.info, p.map, config());
    plugin.activate();
    RenderSettings s;
    s.totalFrames = 2000;
    const auto r = renderProbe (p, plugin, s,
                                timeline ("0 on 36 100\n"
                                          "255f on 37 100\n"
                                          "256f cc 1 64 2\n"
                                          "300f tempo 100\n" // splits the block
                                          "300f note 38 90 212f\n"
                                          "512f on 38 91\n" // same frame as the note's end
                                          "1999f midi f0 7e 7f 09 01 f7\n"
                                          "2000f on 39 100\n")); // past the end
    ASSERT_TRUE (r.ok) << r.error;

    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midi;

    for (const auto& [frame, e] : r.events)
        if (e.kind == OutputEvent::Kind::midi)
            midi.emplace_back (frame, e.bytes);

    // cc on channel 2 gives status 0xb1. The note starting at 300 with length 212 ends at 512 as a
    // note-off, which comes before the new note-on at that frame. The event at 2000 lies past the
    // end and only counts in eventsAfterEnd.
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> expected = {
        { 0, { 0x90, 36, 100 } },
        { 255, { 0x90, 37, 100 } },
        { 256, { 0xb1, 1, 64 } },
        { 300, { 0x90, 38, 90 } },
        { 512, { 0x80, 38, 0 } },
        { 512, { 0x90, 38, 91 } },
        { 1999, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 } },
    };
    EXPECT_EQ (midi, expected);
    EXPECT_EQ (r.stats.eventsAfterEnd, 1u);
    EXPECT_EQ (plugin.controlValue ("faults"), 0.0f);
}

TEST (HostProbe, ParametersTakeEffectAtTheirFrame)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    PluginInstance plugin (p.info, p.map, config());
    plugin.activate();
    RenderSettings s;
    s.totalFrames = 3000;
    const auto gain = p.map.map ("urn:grusk-test:host-probe#gain");
    const auto mode = p.map.map ("urn:grusk-test:host-probe#mode");
    const auto r =
        renderProbe (p, plugin, s, timeline ("1000f param gain 1.5\n2000f param Mode third\n"), { { gain, 0.5f } });
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_EQ (r.gain[0], 0.5f);
    EXPECT_EQ (r.gain[999], 0.5f);
    EXPECT_EQ (r.gain[1000], 1.5f);
    EXPECT_EQ (r.gain[2999], 1.5f);

    std::vector<std::tuple<int64_t, LV2_URID, double>> reported;

    for (const auto& [frame, e] : r.events)
        if (e.kind == OutputEvent::Kind::patchSet)
            reported.emplace_back (frame, e.property, e.value);

    const std::vector<std::tuple<int64_t, LV2_URID, double>> expected = { { 0, gain, 0.5 },
                                                                          { 1000, gain, 1.5 },
                                                                          { 2000, mode, 2.0 } };
    EXPECT_EQ (reported, expected);
}

TEST (HostProbe, StateRoundTripsThroughTurtleAndRawProperties)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    std::string turtle;
    std::vector<StateProperty> raw;

    {
        PluginInstance a (p.info, p.map, config());
        a.activate();
        RenderSettings s;
        s.totalFrames = 1024;
        const auto r = renderProbe (p, a, s, timeline ("0 param gain 0.75\n0 param mode second\n10f on 1 1\n"));
        ASSERT_TRUE (r.ok);
        ASSERT_TRUE (a.saveState (turtle)) << a.error();
        ASSERT_TRUE (a.saveRawState (raw)) << a.error();
    }

    ASSERT_EQ (raw.size(), 1u);
    EXPECT_EQ (raw[0].key, "urn:grusk-test:host-probe#state");
    EXPECT_EQ (raw[0].type, "http://lv2plug.in/ns/ext/atom#String");
    // The probe's state is one string holding its gain, its mode index and a count of notes.
    EXPECT_EQ (std::string ((const char*) raw[0].value.data()), "gain=0.75 mode=1 notes=1");
    EXPECT_NE (turtle.find ("@prefix state:"), std::string::npos);
    EXPECT_NE (turtle.find ("gain=0.75 mode=1 notes=1"), std::string::npos);

    // Restores into a fresh instance, then saves its raw state; gives the value bytes, or empty
    // when there is not exactly one property.
    const auto rawAfter = [&] (const std::function<bool (PluginInstance&)>& restore)
    {
        PluginInstance b (p.info, p.map, config());
        EXPECT_TRUE (restore (b)) << b.error();
        std::vector<StateProperty> props;
        EXPECT_TRUE (b.saveRawState (props));
        return props.size() == 1 ? props[0].value : std::vector<uint8_t>();
    };

    EXPECT_EQ (rawAfter ([&] (PluginInstance& b) { return b.restoreState (turtle); }), raw[0].value);
    EXPECT_EQ (rawAfter ([&] (PluginInstance& b) { return b.restoreRawState (raw); }), raw[0].value);

    // A state that is no state, or another plugin's, is refused and leaves the instance as it was.
    PluginInstance c (p.info, p.map, config());
    EXPECT_FALSE (c.restoreState ("this is not turtle {"));
    auto foreign = turtle;
    // 27 is the length of the probe's subject in angle brackets, which is replaced with another
    // plugin's URI.
    foreign.replace (foreign.find ("<urn:grusk-test:host-probe>"), 27, "<urn:someone-else>");
    EXPECT_FALSE (c.restoreState (foreign));
    EXPECT_NE (c.error().find ("urn:someone-else"), std::string::npos);
    std::vector<StateProperty> props;
    ASSERT_TRUE (c.saveRawState (props));
    // The refused restores left the defaults: gain 1, mode 0, no notes.
    EXPECT_EQ (std::string ((const char*) props[0].value.data()), "gain=1 mode=0 notes=0");
}

TEST (HostProbe, FreewheelControlsAndPacingReachThePlugin)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    auto c = config (64);
    c.freewheel = true;
    PluginInstance plugin (p.info, p.map, c);
    plugin.activate();
    RenderSettings s;
    s.block = 64;
    s.totalFrames = 640;
    s.prerollBlocks = 3;
    s.blockSleepUs = 100;
    const auto r = renderProbe (p, plugin, s, {});
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (plugin.controlValue ("freeWheelSeen"), 1.0f);
    EXPECT_EQ (plugin.controlValue ("maxBlock"), 64.0f);
    // 640 / 64 gives 10 blocks, plus 3 pre-roll blocks, for 13 runs.
    EXPECT_EQ (r.stats.runCalls, 13u);
    EXPECT_EQ (r.position.size(), 640u);
    EXPECT_EQ (r.position[0], 0.0f); // the pre-roll does not move the transport
    // Each of the 13 runs sleeps at least 100 microseconds.
    EXPECT_GE (r.stats.wallSeconds, 13 * 100e-6);
    EXPECT_TRUE (std::isnan (plugin.controlValue ("nonexistent")));
}

TEST (HostProbe, TooManyEventsForOneBlockIsAnErrorNotACrash)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    PluginInstance plugin (p.info, p.map, config());
    plugin.activate();
    std::string script;

    // 2000 note-ons at one frame overflow the instance's atom buffer. render must fail with an
    // error that names the --atom-size option.
    for (int i = 0; i < 2000; ++i)
        script += "10f on 60 100\n";

    RenderSettings s;
    s.totalFrames = 512;
    const auto r = renderProbe (p, plugin, s, timeline (script));
    EXPECT_FALSE (r.ok);
    EXPECT_NE (r.error.find ("--atom-size"), std::string::npos);
}

TEST (HostProbe, InstantiateLoop)
{
    Probe p;
    ASSERT_TRUE (p.loaded);
    LifecycleSettings ls;
    ls.iterations = 20;
    LifecycleStats stats;
    std::string error;
    ASSERT_TRUE (instantiateLoop (p.info, p.map, config(), ls, {}, stats, error)) << error;
    EXPECT_EQ (stats.completed, 20);
}

TEST (HostProbe, MissingPluginsAndBundlesAreNamed)
{
    {
        PluginInfo info;
        std::string error;
        // With no bundle to load from, the error must name LV2_PATH.
        EXPECT_FALSE (info.load ("urn:grusk-test:nothing", "", error));
        EXPECT_NE (error.find ("LV2_PATH"), std::string::npos) << error;
    }
    {
        PluginInfo info;
        std::string error;
        EXPECT_FALSE (info.load (probeUri, "/nonexistent/bundle.lv2", error));
        EXPECT_NE (error.find ("/nonexistent/bundle.lv2"), std::string::npos) << error;
    }
}
