// libFuzzer entry for the check of a received project package: see TransferFuzzEntries.h.
#include "fuzz/TransferFuzzEntries.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Every accepted input is filed twice; flushing each copy to the disk would only slow
    // the search down.
    quillmere::plugin::durabilityCalls().fsync = [] (int) { return 0; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::checkReceivedPackage (data, size);
    return 0;
}
