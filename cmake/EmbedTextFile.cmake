# Turns a text file into a C++ source whose one function returns the text, so that data the
# program ships with is compiled in rather than looked up on disk at run time.
# Run in script mode: cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DHEADER=<include> -DNAMESPACE=<ns>
#                           -DFUNCTION=<name> -P EmbedTextFile.cmake
foreach (argument INPUT OUTPUT HEADER NAMESPACE FUNCTION)
    if (NOT DEFINED ${argument})
        message (FATAL_ERROR "EmbedTextFile.cmake needs -D${argument}=...")
    endif()
endforeach()

file (READ "${INPUT}" hex HEX)

# 32 bytes per line, each as 0xNN; a byte array rather than a string literal because some
# compilers cap the length of one literal far below the size of the text.
string (REPEAT "[0-9a-f]" 64 line_pattern)
string (REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

file (WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file, not this one.
#include \"${HEADER}\"

namespace ${NAMESPACE}
{
namespace
{
    // The text followed by a terminating zero, which also keeps an empty text a legal array.
    constexpr unsigned char kText[] = {
${bytes}0x00 };
} // namespace

std::string_view ${FUNCTION}() noexcept
{
    return { reinterpret_cast<const char*> (kText), sizeof (kText) - 1 };
}

} // namespace ${NAMESPACE}
")

file (RENAME "${OUTPUT}.tmp" "${OUTPUT}")
