// libFuzzer entry for the ZIP reader: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readZipArchive (data, size);
    return 0;
}
