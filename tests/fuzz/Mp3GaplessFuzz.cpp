// libFuzzer entry for readMp3Gapless: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readMp3Gapless (data, size);
    return 0;
}
