# JUCE's modules are compiled once, into two static libraries that everything links, so a change
# to our code never rebuilds JUCE:
#   grusk_juce_audio  what the engine needs: no window system, no plugin formats.
#   grusk_juce_gui    graphics, components, audio devices and the plugin classes, on top of the
#                     audio half; for the processor, the editor and the format wrappers.
# Neither defines JucePlugin_*: those belong to each format's wrapper (see plugin/CMakeLists.txt),
# so the same two libraries serve LV2, VST3 and the standalone app.

set(GRUSK_JUCE_AUDIO_MODULES
  juce_core
  juce_events
  juce_data_structures
  juce_audio_basics
  juce_audio_formats
  juce_dsp)

set(GRUSK_JUCE_GUI_MODULES
  juce_graphics
  juce_gui_basics
  juce_gui_extra
  juce_audio_devices
  juce_audio_processors
  juce_audio_utils)

# juce::<module> carries the sources of every module it depends on, so linking juce_gui_basics
# into the GUI half would compile juce_core a second time. grusk_juce_module_<module> holds one
# module's own sources and usage requirements without the modules it depends on; a dependency
# that neither list names stops the configure step.
function(_grusk_juce_module module)
  set(known ${GRUSK_JUCE_AUDIO_MODULES} ${GRUSK_JUCE_GUI_MODULES})
  get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
  set(kept)
  foreach(item IN LISTS links)
    string(REGEX REPLACE "^juce::" "" bare "${item}")
    if(bare IN_LIST known)
      continue()
    endif()
    if(TARGET ${item})
      get_target_property(path ${item} INTERFACE_JUCE_MODULE_PATH)
      if(path)
        message(FATAL_ERROR "${module} needs the JUCE module ${bare}: add it to a list in ${CMAKE_CURRENT_LIST_FILE}")
      endif()
    endif()
    list(APPEND kept "${item}")
  endforeach()

  set(copy grusk_juce_module_${module})
  add_library(${copy} INTERFACE)
  get_target_property(sources ${module} INTERFACE_SOURCES)
  target_sources(${copy} INTERFACE ${sources})
  foreach(prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_FEATURES
               INTERFACE_COMPILE_OPTIONS)
    get_target_property(value ${module} ${prop})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  target_link_libraries(${copy} INTERFACE ${kept})
endfunction()

# One half: a static library of the listed modules, re-exporting what the module targets gave it
# (headers as system headers, the JUCE_MODULE_AVAILABLE_* flags) without their sources.
function(_grusk_juce_half target)
  add_library(${target} STATIC)
  foreach(module IN LISTS ARGN)
    _grusk_juce_module(${module})
    target_link_libraries(${target} PRIVATE grusk_juce_module_${module})
  endforeach()
  target_include_directories(${target} SYSTEM INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # JUCE's own code is not ours to warn about (GCC 12 floods -Wdangling-pointer from it).
  target_compile_options(${target} PRIVATE -w)
endfunction()

find_package(PkgConfig REQUIRED)
# Debian's JUCE uses the system's codecs and image libraries instead of its bundled copies.
pkg_check_modules(GRUSK_SYS_AUDIO REQUIRED IMPORTED_TARGET zlib flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(GRUSK_SYS_GUI REQUIRED IMPORTED_TARGET freetype2 fontconfig alsa libpng libjpeg)

_grusk_juce_half(grusk_juce_audio ${GRUSK_JUCE_AUDIO_MODULES})
target_compile_definitions(grusk_juce_audio
  PUBLIC
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1)
target_link_libraries(grusk_juce_audio
  PUBLIC juce::juce_recommended_config_flags PkgConfig::GRUSK_SYS_AUDIO ${CMAKE_DL_LIBS} pthread)

_grusk_juce_half(grusk_juce_gui ${GRUSK_JUCE_GUI_MODULES})
target_compile_definitions(grusk_juce_gui
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_VST3_CAN_REPLACE_VST2=0
  PRIVATE
    # The standalone app plays through JACK (loaded at run time) or ALSA.
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_JACK_CLIENT_NAME="GRUSK")
target_link_libraries(grusk_juce_gui PUBLIC grusk_juce_audio PkgConfig::GRUSK_SYS_GUI)
