// The peak memory of a piece of work, measured in a child process so that nothing the test
// program did before (or does in other tests) moves the figure: the child resets its peak
// resident size to what it holds now, runs the work and reports how far the peak rose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::peakmemory
{

// Under AddressSanitizer the peak is the sanitizer's as much as the program's (redzones
// around every block, freed blocks held in quarantine), so bounds on it say nothing there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeaksAreTheProgramsOwn = false;
#else
inline constexpr bool kPeaksAreTheProgramsOwn = true;
#endif

struct Growth
{
    bool measured = false;
    std::int64_t bytes = 0; // the peak above the size before the work
    std::string result;     // what the work returned
};

// VmHWM or VmRSS of this process in bytes, -1 when unreadable.
inline std::int64_t statusBytes (const std::string& key)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key + ":", 0) == 0)
            return std::stoll (line.substr (key.size() + 1)) * 1024;
    return -1;
}

// Runs the work in a forked child. The work must not rely on threads of the parent (only the
// calling thread exists in the child) and must return a short text; it may start threads.
inline Growth peakGrowthOf (const std::function<std::string()>& work)
{
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return {};

    std::fflush (nullptr);
    const auto child = ::fork();
    if (child < 0)
    {
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        return {};
    }

    if (child == 0)
    {
        ::close (pipeEnds[0]);
        std::string report = "x";
        {
            // "5" resets the peak to the present size.
            std::ofstream clear ("/proc/self/clear_refs");
            clear << "5";
        }
        const auto before = statusBytes ("VmRSS");
        std::string result;
        try
        {
            result = work();
        }
        catch (const std::exception& error)
        {
            result = std::string ("threw: ") + error.what();
        }
        const auto peak = statusBytes ("VmHWM");
        if (before >= 0 && peak >= 0)
            report = std::to_string (peak - before) + "\n" + result;
        (void) ::write (pipeEnds[1], report.data(), report.size());
        ::_exit (0);
    }

    ::close (pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append (buffer, static_cast<std::size_t> (got));
    ::close (pipeEnds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);

    const auto newline = report.find ('\n');
    if (newline == std::string::npos)
        return {};
    return { true, std::stoll (report.substr (0, newline)), report.substr (newline + 1) };
}

} // namespace quillmere::peakmemory
