-- Headless Ardour session with GRUSK on a MIDI track, run by scripts/test-ardour.sh through
-- ardour7-lua. Reads its job from the environment:
--   GRUSK_ARDOUR_SESSION  folder for the new session
--   GRUSK_ARDOUR_FORMAT   VST3 or LV2
--   GRUSK_ARDOUR_BARS     bars to render at 120 BPM
--   GRUSK_ARDOUR_EXPORT   folder for the export (grusk.wav)
-- Prints one "param <index> <name> = <value> (<range>, default <value>)" line per parameter Ardour
-- offers for automation, then exports the bars from the start and saves the session.

local folder = assert(os.getenv("GRUSK_ARDOUR_SESSION"))
local format = assert(os.getenv("GRUSK_ARDOUR_FORMAT"))
local bars = tonumber(os.getenv("GRUSK_ARDOUR_BARS") or "8")
local rate = 48000

-- Scans for plugins before anything else, as Ardour's GUI does at start (see ardour_plugin_scan.cpp,
-- preloaded by scripts/test-ardour.sh).
ARDOUR.LuaAPI.dump_untagged_plugins()

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy audio backend")
local session = create_session(folder, "grusk", rate)
assert(session, "could not create a session in " .. folder)

-- 120 BPM in 4/4 from the start.
local tm = Temporal.TempoMap.fetch_writable()
tm:set_tempo(Temporal.Tempo(120, 120, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)

-- Everything that refers to the session's tracks and plugins lives in this function, so it is all
-- gone (collected below) before the session is closed: a track or plugin that Lua still holds would
-- be destroyed after its session, which Ardour does not survive.
local function work()
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
  local tracks = Session:new_midi_track(midi, stereo, false, ARDOUR.PluginInfo(), nil, nil, 1, "GRUSK",
                                        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local track = assert(tracks:front(), "no MIDI track")

  local plugin
  if format == "VST3" then
    plugin = ARDOUR.LuaAPI.new_plugin(Session, "GRUSK", ARDOUR.PluginType.VST3, "")
  else
    plugin = ARDOUR.LuaAPI.new_plugin(Session, "https://vindskafte.se/plugins/grusk", ARDOUR.PluginType.LV2, "")
  end
  assert(not plugin:isnil(), "Ardour has no " .. format .. " plugin GRUSK")
  assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not add GRUSK to the track")
  local insert = plugin:to_insert()
  local p = insert:plugin(0)
  print("plugin " .. p:name() .. " (" .. format .. ") by " .. p:maker())

  -- The parameters as Ardour offers them for automation: name, value and range.
  local shown = 0
  for i = 0, p:parameter_count() - 1 do
    if p:parameter_is_control(i) and p:parameter_is_input(i) then
      local _, t = p:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      local d = t[2]
      print(string.format("param %d %s = %.4g (%.4g..%.4g, default %.4g)", i, p:parameter_label(i),
                          ARDOUR.LuaAPI.get_plugin_insert_param(insert, i), d.lower, d.upper, d.normal))
      shown = shown + 1
    end
  end
  print("params shown " .. shown)

  -- Render the bars from the start: Ardour's own export (freewheeling through the master bus).
  local export_folder = assert(os.getenv("GRUSK_ARDOUR_EXPORT"))
  local samples = math.floor(bars * 4 * 60 / 120 * rate)
  -- Held until the session is closed: the export object follows its session's end, and freed
  -- before it, it would be called after it is gone.
  exporter = Session:simple_export()
  local export = exporter
  export:set_folder(export_folder)
  export:set_range(0, samples)
  assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset") -- "WAV @ session-rate"
  assert(export:check_outputs(), "the master bus has no outputs to export")
  assert(export:run_export(), "the export failed")
  print("exported " .. bars .. " bars to " .. export_folder)
end

work()
collectgarbage()
collectgarbage()
Session:save_state("", false, false, false, false, false)
close_session()
