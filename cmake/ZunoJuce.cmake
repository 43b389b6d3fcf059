# JUCE is compiled exactly once, into zuno_juce, which every library, test,
# plug-in and program links. The module targets are linked privately so
# their sources are not pulled into consumers again; their headers and
# definitions are re-exported through zuno_juce_api.

juce_set_vst2_sdk_path(${CMAKE_SOURCE_DIR}/plugin/vst2shim)

set(ZUNO_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp juce_opengl)

# Writes a copy of one of the framework's files with one passage replaced.
# The build stops when the passage is gone, so a newer framework is checked
# by hand (where: the file of this build that asks for the mend).
function(zuno_mend_framework_file source copy passage replacement where)
    file(READ ${source} text)
    string(FIND "${text}" "${passage}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${source} no longer holds the passage this build mends: check it and ${where}")
    endif()
    string(REPLACE "${passage}" "${replacement}" text "${text}")
    file(CONFIGURE OUTPUT ${copy} CONTENT "${text}" @ONLY)
endfunction()

# The framework's ChildProcess closes its output pipe twice once it has read
# from it (fclose, then close on the same number). The framework starts such
# processes itself (the desktop's scale and theme queries, file choosers), at
# any time: the second close shuts whatever descriptor another thread opened
# in between, such as a sample file the loader or the disk thread is reading.
# juce_core is compiled from a copy with that destructor closing once.
set(ZUNO_JUCE_CORE_COPY ${CMAKE_BINARY_DIR}/juce-core-mended/juce_core)
file(COPY ${JUCE_MODULES_DIR}/juce_core DESTINATION ${CMAKE_BINARY_DIR}/juce-core-mended
     PATTERN juce_posix_SharedCode.h EXCLUDE)
set(zuno_double_close [=[
        if (readHandle != nullptr)
            fclose (readHandle);

        if (pipeHandle != 0)
            close (pipeHandle);
]=])
set(zuno_single_close [=[
        // fclose also closes pipeHandle, which fdopen wrapped.
        if (readHandle != nullptr)
            fclose (readHandle);
        else if (pipeHandle != 0)
            close (pipeHandle);
]=])
zuno_mend_framework_file(${JUCE_MODULES_DIR}/juce_core/native/juce_posix_SharedCode.h
                         ${ZUNO_JUCE_CORE_COPY}/native/juce_posix_SharedCode.h
                         "${zuno_double_close}" "${zuno_single_close}" cmake/ZunoJuce.cmake)
get_target_property(zuno_core_sources juce_core INTERFACE_SOURCES)
list(TRANSFORM zuno_core_sources REPLACE "^${JUCE_MODULES_DIR}/juce_core/juce_core.cpp$" "${ZUNO_JUCE_CORE_COPY}/juce_core.cpp")
set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES "${zuno_core_sources}")

add_library(zuno_juce_api INTERFACE)
foreach(m IN LISTS ZUNO_JUCE_MODULES)
    target_include_directories(zuno_juce_api SYSTEM INTERFACE
        $<TARGET_PROPERTY:juce::${m},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(zuno_juce_api INTERFACE
        $<TARGET_PROPERTY:juce::${m},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_include_directories(zuno_juce_api SYSTEM INTERFACE
    ${CMAKE_SOURCE_DIR}/plugin/vst2shim
    $<TARGET_PROPERTY:juce::juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(zuno_juce_api INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    LINUX=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_ALSA=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_compile_features(zuno_juce_api INTERFACE cxx_std_17)

add_library(zuno_juce STATIC)
target_link_libraries(zuno_juce
    PRIVATE
        juce::juce_audio_utils juce::juce_dsp juce::juce_opengl juce::juce_gui_extra
    PUBLIC
        zuno_juce_api
        FLAC vorbisenc vorbisfile vorbis ogg png16 jpeg
        juce::juce_recommended_config_flags)
# JUCE's own sources are not held to the project's warning level.
target_compile_options(zuno_juce PRIVATE -w)
