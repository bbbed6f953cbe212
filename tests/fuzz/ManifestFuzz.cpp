// libFuzzer entry for the transfer manifest's reader and writer: see TransferFuzzEntries.h.
#include "fuzz/TransferFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::readManifestAndWriteBack (data, size);
    return 0;
}
