// libFuzzer entry for sniffAndReadWav: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::sniffAndReadWav (data, size);
    return 0;
}
