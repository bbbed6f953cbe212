# Compile options shared by the project's own libraries and tests.
add_library (quillmere_warnings INTERFACE)
target_compile_options (quillmere_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# Extra trees under a sanitizer, the plug-in included:
#   undefined  undefined behaviour, float-to-integer overflow included (ON means this)
#   address    address, undefined behaviour and float-to-integer overflow
#   thread     data races
set (QUILLMERE_SANITIZE "OFF" CACHE STRING "Sanitizer for the project's code: OFF, undefined, address or thread")

if (QUILLMERE_SANITIZE STREQUAL "ON" OR QUILLMERE_SANITIZE STREQUAL "undefined")
    set (quillmere_sanitize_flags -fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif (QUILLMERE_SANITIZE STREQUAL "address")
    set (quillmere_sanitize_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
elseif (QUILLMERE_SANITIZE STREQUAL "thread")
    set (quillmere_sanitize_flags -fsanitize=thread)
elseif (NOT QUILLMERE_SANITIZE STREQUAL "OFF" AND QUILLMERE_SANITIZE)
    message (FATAL_ERROR "QUILLMERE_SANITIZE must be OFF, undefined, address or thread")
endif()

# The project's own code (every library, the plug-in's and the tests included) is compiled
# with the sanitizer through quillmere_warnings. Every link line takes the sanitizer's runtime,
# JUCE's shared code, the VST3 and the Standalone included: flags only on a target that the
# plug-in links privately left those links without it. JUCE's modules, like FFmpeg and the
# other system libraries, run uninstrumented: the checks cover our code, and the sanitized
# trees stay cheap enough to build on every run.
if (quillmere_sanitize_flags)
    target_compile_options (quillmere_warnings INTERFACE ${quillmere_sanitize_flags} -fno-omit-frame-pointer)
    target_link_options (quillmere_warnings INTERFACE ${quillmere_sanitize_flags})
    add_link_options (${quillmere_sanitize_flags})
endif()

# Compiles `target` against the JUCE headers and settings of the target that compiles the
# JUCE modules, so that both agree on every configuration macro.
function (quillmere_use_juce_of target juce_target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:${juce_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:${juce_target},COMPILE_DEFINITIONS>)
endfunction()
