// Replays a fuzz corpus through one target's LLVMFuzzerTestOneInput without libFuzzer, so that
// any compiler builds the targets and the corpus runs as a regression test. Every file under
// the folders (or the files) given is fed once; a broken rule is reported with the file's name,
// and the program exits non-zero if any rule broke.
#include "fuzz/FuzzViolation.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

// Optional, as in libFuzzer: a target that sets something up once defines it.
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace
{

namespace fs = std::filesystem;

// The input being replayed, kept in a fixed buffer so that a crash can still name it from
// the signal handler.
char currentInput[4096] = "";
int brokenRules = 0;

void reportBrokenRule (const char* rule)
{
    std::fprintf (stderr, "RULE BROKEN: %s: %s\n", rule, currentInput);
    ++brokenRules;
}

void nameInputAndDie (int signalNumber)
{
    constexpr char prefix[] = "CRASHED on input: ";
    (void) ::write (STDERR_FILENO, prefix, sizeof (prefix) - 1);
    (void) ::write (STDERR_FILENO, currentInput, std::strlen (currentInput));
    (void) ::write (STDERR_FILENO, "\n", 1);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

std::vector<fs::path> inputsUnder (const fs::path& path)
{
    std::vector<fs::path> inputs;

    if (fs::is_directory (path))
    {
        for (const auto& entry : fs::recursive_directory_iterator (path))
            if (entry.is_regular_file())
                inputs.push_back (entry.path());

        std::sort (inputs.begin(), inputs.end());
    }
    else if (fs::is_regular_file (path))
    {
        inputs.push_back (path);
    }

    return inputs;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }

    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);

    quillmere::fuzz::reportViolation = reportBrokenRule;

    for (const int signalNumber : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL })
        std::signal (signalNumber, nameInputAndDie);

    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto inputs = inputsUnder (argv[i]);

        // A mistyped or emptied corpus would otherwise pass without testing anything.
        if (inputs.empty())
        {
            std::fprintf (stderr, "no inputs in %s\n", argv[i]);
            return 2;
        }

        for (const auto& input : inputs)
        {
            std::snprintf (currentInput, sizeof (currentInput), "%s", input.c_str());
            std::ifstream stream (input, std::ios::binary);
            const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };

            try
            {
                LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
            }
            catch (const std::exception& error)
            {
                // libFuzzer would stop on it: it is a fault of the target, not a refusal.
                std::fprintf (stderr, "RULE BROKEN: an exception escaped (%s): %s\n", error.what(), currentInput);
                ++brokenRules;
            }

            ++replayed;
        }
    }

    std::printf ("%d inputs replayed, %d broken rules\n", replayed, brokenRules);
    return brokenRules == 0 ? 0 : 1;
}
