// The diagnostics log: switch, file, trim, banner and line format.
#include "plugin/platform/DiagnosticLog.h"

#include "plugin/platform/AppFolders.h"
#include "plugin/platform/KernelThreadId.h"
#include "plugin/platform/NamedFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace quillmere::plugin
{
namespace
{

// An existing log is cut to this size when a process first writes to it.
constexpr std::int64_t kMaxInitialLogBytes = 0x80000;

// A process that holds the log's lock longer than this (stopped in a debugger, say) costs
// the others their lines rather than stalling their workers and host threads.
constexpr int kLogLockTimeoutMs = 2000;

// Keeps the last maxBytes of the file from the first line that starts within them. The
// tail is written beside the log and moved over it in one step, so a crash leaves either
// the old log or the cut one. The caller holds the log's lock.
void keepTail (const std::filesystem::path& file, std::int64_t maxBytes)
{
    std::error_code error;
    const auto size = std::filesystem::file_size (file, error);
    if (error || maxBytes <= 0 || size <= std::uintmax_t (maxBytes))
        return;

    // One byte more than the tail: the byte before it tells whether the tail starts a line.
    std::string tail (std::size_t (maxBytes) + 1, '\0');
    {
        std::ifstream in (file, std::ios::binary);
        in.seekg (std::streamoff (size - tail.size()));
        in.read (tail.data(), std::streamsize (tail.size()));
        if (! in || std::size_t (in.gcount()) != tail.size())
            return;
    }

    // A tail without a line start would begin in the middle of a line: nothing is kept.
    const auto lineEnd = tail.find ('\n');
    const auto keptFrom = lineEnd == std::string::npos ? tail.size() : lineEnd + 1;

    auto scratch = file;
    scratch += ".trim";
    {
        std::ofstream out (scratch, std::ios::binary | std::ios::trunc);
        out.write (tail.data() + keptFrom, std::streamsize (tail.size() - keptFrom));
        out.close();
        if (! out)
        {
            std::filesystem::remove (scratch, error);
            return;
        }
    }

    std::filesystem::rename (scratch, file, error);
    if (error)
        std::filesystem::remove (scratch, error);
}

// One write with O_APPEND puts the bytes at the end of the file as it is at that moment;
// the loop only continues a write the kernel cut short, still under the caller's lock.
void appendToFile (const std::filesystem::path& file, std::string_view bytes)
{
    int descriptor;
    do
        descriptor = open (file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);

    if (descriptor < 0)
        return;

    while (! bytes.empty())
    {
        const auto written = write (descriptor, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        bytes.remove_prefix (std::size_t (written));
    }

    close (descriptor);
}

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool loggingEnabled()
{
    static const bool enabled = []
    {
        const auto value = environmentValue ("QUILLMERE_LOG");
        if (! value.has_value())
            return false;

        const auto switchText = value->trim();
        return ! (switchText == "0" || switchText.equalsIgnoreCase ("false"));
    }();

    return enabled;
}

std::optional<std::filesystem::path> diagnosticLogFile (const UserEnvironment& environment)
{
    const auto folder = appDataFolder (environment);
    if (! folder.has_value())
        return std::nullopt;

    return pathFromFile (folder->getChildFile ("Logs").getChildFile ("Quillmere.log"));
}

DiagnosticLogger::DiagnosticLogger (std::optional<std::filesystem::path> file,
                                    const juce::String& welcomeMessage,
                                    std::int64_t maxInitialBytes)
    : logFile (std::move (file))
{
    if (! logFile.has_value())
        return;

    lockFile = *logFile;
    lockFile += ".lock";

    std::error_code error;
    std::filesystem::create_directories (logFile->parent_path(), error);

    // The banner and line ends are those of JUCE's file logger, which earlier logs use.
    juce::String banner;
    banner << juce::newLine
           << "**********************************************************" << juce::newLine
           << welcomeMessage << juce::newLine
           << "Log started: " << juce::Time::getCurrentTime().toString (true, true) << juce::newLine
           << juce::newLine;

    const NamedFileLock lock (lockFile, kLogLockTimeoutMs);
    if (! lock.isLocked())
        return;

    keepTail (*logFile, maxInitialBytes);
    appendToFile (*logFile, banner.toStdString());
}

void DiagnosticLogger::logMessage (const juce::String& message)
{
    if (logFile.has_value())
        appendUnderLock ((message + juce::newLine).toStdString());
}

void DiagnosticLogger::appendUnderLock (const std::string& bytes)
{
    const NamedFileLock lock (lockFile, kLogLockTimeoutMs);
    if (lock.isLocked())
        appendToFile (*logFile, bytes);
}

DiagnosticLogger& diagnosticLogger()
{
    static DiagnosticLogger logger (diagnosticLogFile (UserEnvironment::ofProcess()),
                                    "Quillmere " JucePlugin_VersionString " diagnostics",
                                    kMaxInitialLogBytes);
    return logger;
}

void logLine (const juce::String& text)
{
    if (! loggingEnabled())
        return;

    const auto line = logTimeStamp (juce::Time::getCurrentTime())
                    + " [" + juce::String::toHexString (static_cast<juce::int64> (kernelThreadId())) + "] "
                    + text;

    const std::lock_guard<std::mutex> lock (logMutex());
    diagnosticLogger().logMessage (line);
}

juce::String logTimeStamp (juce::Time time)
{
    return time.toString (true, true, true, true);
}

} // namespace quillmere::plugin
