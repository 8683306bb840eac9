# JUCE's modules are compiled once into one static library that the plugin, the
# editor and every test executable link, so a change to our code never rebuilds JUCE.

add_library(grusk_juce STATIC)

target_link_libraries(grusk_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
  PUBLIC
    juce::juce_recommended_config_flags)

target_compile_definitions(grusk_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_STANDALONE_APPLICATION=JucePlugin_Build_Standalone
    JucePlugin_Build_Standalone=0
    JucePlugin_Enable_ARA=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AAX=0)

# Re-export what the module targets gave this library, so users see the module headers
# and the JUCE_MODULE_AVAILABLE_* flags without compiling the module sources again.
target_include_directories(grusk_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:grusk_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(grusk_juce INTERFACE
  $<TARGET_PROPERTY:grusk_juce,COMPILE_DEFINITIONS>)

set_target_properties(grusk_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# JUCE's own code is not ours to warn about (GCC 12 floods -Wdangling-pointer from it).
target_compile_options(grusk_juce PRIVATE -w)

find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's codecs and image libraries instead of its bundled copies.
pkg_check_modules(GRUSK_SYS REQUIRED IMPORTED_TARGET
  freetype2 fontconfig alsa libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(grusk_juce PUBLIC PkgConfig::GRUSK_SYS ${CMAKE_DL_LIBS} pthread)
