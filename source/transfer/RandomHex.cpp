// Linux layer: session ids, tokens and temporary names from the kernel's cryptographic
// generator (the model's getrandom layer).
#include "transfer/RandomHex.h"

#include "transfer/TransferError.h"

#include "model/SecureRandom.h"

#include <vector>

namespace tsl
{

std::string randomHex (std::size_t byteCount)
{
    std::vector<unsigned char> bytes (byteCount);

    try
    {
        quillmere::fillSecureRandom (bytes.data(), bytes.size());
    }
    catch (const std::exception&)
    {
        throw Error ("Secure random unavailable");
    }

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve (byteCount * 2);
    for (const auto byte : bytes)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

} // namespace tsl
