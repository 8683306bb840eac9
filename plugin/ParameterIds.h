#pragma once

// The one table of parameter IDs. Code names a parameter only through these constants; the layout
// (Parameters.cpp) creates them in the host's order, and the twelve WONKY amounts take their IDs from
// the effect table (gk::fxId).
namespace gk::pid
{
// clang-format off
inline constexpr const char* galen     = "galen";     // BYGG BEAT: how wild
inline constexpr const char* tathet    = "tathet";    // BYGG BEAT: how dense
inline constexpr const char* svang     = "svang";     // swing
inline constexpr const char* sens      = "sens";      // onset sensitivity of the slicing
inline constexpr const char* kaos      = "kaos";      // CHAOS over the WONKY amounts
inline constexpr const char* lim       = "lim";       // GLUE compressor and clipper
inline constexpr const char* band      = "band";      // TAPE
inline constexpr const char* xfade     = "xfade";     // scene A to B
inline constexpr const char* drift     = "drift";     // choice
inline constexpr const char* ratchet   = "ratchet";
inline constexpr const char* fyll      = "fyll";
inline constexpr const char* mutera    = "mutera";
inline constexpr const char* accent    = "accent";
inline constexpr const char* pump      = "pump";
inline constexpr const char* seed      = "seed";      // integer 1..9999
inline constexpr const char* ettan     = "ettan";     // choice
inline constexpr const char* dejavu    = "dejavu";
inline constexpr const char* rulle     = "rulle";     // RULLEN
inline constexpr const char* dela      = "dela";      // bool: split into bands before slicing
inline constexpr const char* dna       = "dna";       // choice
inline constexpr const char* dnamangd  = "dnamangd";
inline constexpr const char* drag1     = "drag1";     // lateness, ms: VIRVEL
inline constexpr const char* drag2     = "drag2";     // HAT
inline constexpr const char* drag3     = "drag3";     // PERC
inline constexpr const char* drag4     = "drag4";     // TON
inline constexpr const char* drag5     = "drag5";     // TEXTUR
inline constexpr const char* troghet   = "troghet";
inline constexpr const char* jitter    = "jitter";    // ms
inline constexpr const char* interlock = "interlock";
inline constexpr const char* dwell     = "dwell";
inline constexpr const char* turing    = "turing";
inline constexpr const char* svans     = "svans";
inline constexpr const char* gfilter   = "gfilter";   // GLUE filter
inline constexpr const char* greso     = "greso";
inline constexpr const char* gform     = "gform";
inline constexpr const char* genv      = "genv";      // -1..1
inline constexpr const char* gtejp     = "gtejp";
inline constexpr const char* lasgroove = "lasgroove"; // bool: LÅS GROOVET
inline constexpr const char* out       = "out";       // output level, dB
// clang-format on

// The lateness knobs of the lanes after the kick (lane 1 .. 5); the kick never drags.
inline constexpr const char* dragOfLane[6]{ nullptr, drag1, drag2, drag3, drag4, drag5 };
} // namespace gk::pid
