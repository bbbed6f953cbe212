// libFuzzer entry for readProjectJsonAndWriteBack: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Flushing every package to the disk would only slow the search down.
    quillmere::plugin::durabilityCalls().fsync = [] (int) { return 0; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readProjectJsonAndWriteBack (data, size);
    return 0;
}
