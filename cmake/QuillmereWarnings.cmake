# Compile options shared by the project's own libraries and tests.
add_library (quillmere_warnings INTERFACE)
target_compile_options (quillmere_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

if (QUILLMERE_SANITIZE)
    target_compile_options (quillmere_warnings INTERFACE
        -fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options (quillmere_warnings INTERFACE -fsanitize=undefined,float-cast-overflow)
endif()

# Compiles `target` against the JUCE headers and settings of the target that compiles the
# JUCE modules, so that both agree on every configuration macro.
function (quillmere_use_juce_of target juce_target)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:${juce_target},INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:${juce_target},COMPILE_DEFINITIONS>)
endfunction()
