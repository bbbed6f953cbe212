// libFuzzer entry for readHostState: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readAndRewriteHostState (data, size);
    return 0;
}
