#!/usr/bin/env python3
"""The UI session script's readings of jalv's dump, jack_midi_dump and the bundle's Turtle, on
text in the forms those tools write."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import ui_session  # noqa: E402

URI = "https://vindskafte.se/plugins/grusk"

DUMP = f"""Plugin:       {URI}
JACK Name:    grusk

## Position ##
[]
\ta time:Position ;
\ttime:frame "0"^^xsd:long ;
\ttime:speed "0.0"^^xsd:float .

## UI => Plugin (8 bytes) ##
[]
\ta patch:Get .

## Plugin => UI (56 bytes) ##
[]
\ta patch:Set ;
\tpatch:property <{URI}:xfade> ;
\tpatch:value "1.0"^^xsd:float .

## Plugin => UI (3 bytes) ##
[]
\t<http://www.w3.org/1999/02/22-rdf-syntax-ns#value> "902855"^^<http://lv2plug.in/ns/ext/midi#MidiEvent> .

## Plugin => UI (56 bytes) ##
[]
\ta <http://lv2plug.in/ns/ext/patch#Set> ;
\t<http://lv2plug.in/ns/ext/patch#property> <{URI}:galen> ;
\t<http://lv2plug.in/ns/ext/patch#value> "0.25"^^xsd:float .

## UI => Plugin (56 bytes) ##
[]
\ta patch:Set ;
\tpatch:property <{URI}:svang> ;
\tpatch:value "0.9"^^xsd:float .

## Position ##
[]
\ta time:Position ;
\ttime:frame "215296"^^xsd:long ;
\ttime:speed "1.0"^^xsd:float ;
\ttime:barBeat "3.0"^^xsd:float ;
\ttime:bar "1"^^xsd:long ;
\ttime:beatsPerMinute "97.0"^^xsd:float .

## Plugin => UI (56 bytes) ##
[]
\ta patch:Set ;
\tpatch:property <{URI}:xfade> ;
\tpatch:value "0.5"^^xsd:float .
"""

TURTLE = """@prefix plug:  <https://vindskafte.se/plugins/grusk:> .

plug:galen
\ta lv2:Parameter ;
\trdfs:label "Galenskap" ;
\trdfs:range atom:Float ;
\tlv2:default 0.35 ;
\tlv2:minimum 0 ;
\tlv2:maximum 1 .

plug:dna
\ta lv2:Parameter ;
\trdfs:label "Groove-DNA" ;
\trdfs:range atom:Float ;
\tlv2:default 0 ;
\tlv2:minimum 0 ;
\tlv2:maximum 2\t ;
\tlv2:portProperty lv2:enumeration ;
\tlv2:scalePoint [
\t\trdfs:label "AV" ;
\t\trdf:value 0 ;
\t], [
\t\trdfs:label "909 RAK" ;
\t\trdf:value 0.5 ;
\t], [
\t\trdfs:label "M\u00c4NGD" ;
\t\trdf:value 1 ;
\t] .

<https://vindskafte.se/plugins/grusk>
\ta lv2:Plugin .
"""


class ParseTest(unittest.TestCase):
    def test_dump_gives_the_plugins_parameter_changes_in_order_and_the_last_position(self):
        changes, position = ui_session.parse_dump(DUMP, URI)
        self.assertEqual(changes, [("xfade", 1.0, "plugin"), ("galen", 0.25, "plugin"), ("svang", 0.9, "host"),
                                   ("xfade", 0.5, "plugin")])
        self.assertEqual(position["speed"], 1.0)
        self.assertEqual(position["beatsPerMinute"], 97.0)
        self.assertEqual(position["frame"], 215296.0)

    def test_midi_dump_lines(self):
        text = ("  31744: 90 24 7f note on  (channel  0): pitch  36, velocity 127\n"
                "garbage\n"
                "  35344: 80 24 00 note off (channel  0): pitch  36, velocity   0\n"
                "  48000: f8 clock\n")
        events = ui_session.parse_midi_dump(text)
        self.assertEqual([e["frame"] for e in events], [31744, 35344, 48000])
        self.assertEqual(events[0]["bytes"], [0x90, 36, 127])
        self.assertEqual(events[2]["bytes"], [0xF8])
        self.assertAlmostEqual(events[2]["seconds"], 1.0)
        self.assertTrue(events[1]["text"].startswith("note off"))

    def test_turtle_parameters_with_defaults_and_choices(self):
        with tempfile.TemporaryDirectory() as bundle:
            with open(os.path.join(bundle, "dsp.ttl"), "w", encoding="utf-8") as f:
                f.write(TURTLE)
            params = ui_session.read_parameters(bundle)
        self.assertEqual(sorted(params), ["dna", "galen"])
        self.assertEqual(params["galen"]["default"], 0.35)
        self.assertEqual(params["galen"]["label"], "Galenskap")
        self.assertEqual(params["dna"]["maximum"], 2.0)
        self.assertEqual(params["dna"]["choices"], ["AV", "909 RAK", "M\u00c4NGD"])


if __name__ == "__main__":
    unittest.main()
