// libFuzzer entry for readMp4GaplessAndTrim: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readMp4GaplessAndTrim (data, size);
    return 0;
}
