// libFuzzer entry for decodeWholeFile: see FuzzEntries.h.
#include "fuzz/FuzzEntries.h"

extern "C"
{
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // FFmpeg's warnings about damaged input would drown the fuzzer's own output.
    av_log_set_level (AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    quillmere::fuzz::decodeWholeFile (data, size);
    return 0;
}
