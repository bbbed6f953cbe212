// The optional diagnostics log "Quillmere.log", shared by every process of the user that
// runs the plug-in (hosts, scanners, several instances) without losing or mixing lines.
#pragma once

#include "plugin/platform/UserDataFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmere::plugin
{

// Whether QUILLMERE_LOG switches the log on: off when it is absent or, trimmed, is "0" or
// "false" in any case; on for anything else. Decided on the first call of the process.
// Any thread.
bool loggingEnabled();

// <application folder>/"Logs"/"Quillmere.log", or none without an application folder.
std::optional<std::filesystem::path> diagnosticLogFile (const UserEnvironment& environment);

// Appends lines to a log file that other processes append to as well. Every write, and the
// trim at the start, runs under a lock file beside the log ("Quillmere.log.lock"), and each
// line goes to the file in one append-mode write, so lines from different processes never
// overwrite or cut into each other. Any thread; the file is opened for each line, so a
// trim by another process never leaves this one writing into a replaced file.
class DiagnosticLogger
{
public:
    // Creates the log's folder, cuts an existing log longer than maxInitialBytes down to the
    // whole lines within its last maxInitialBytes, and appends the start banner with the
    // welcome message. Without a file the logger writes nothing.
    DiagnosticLogger (std::optional<std::filesystem::path> logFile,
                      const juce::String& welcomeMessage,
                      std::int64_t maxInitialBytes);

    // Appends the message and a line end; a log that cannot be written receives nothing.
    void logMessage (const juce::String& message);

private:
    std::optional<std::filesystem::path> logFile;
    std::filesystem::path lockFile;

    void appendUnderLock (const std::string& bytes);
};

// The process's logger, created with the welcome "Quillmere <version> diagnostics" on the
// first call and kept until the process ends.
DiagnosticLogger& diagnosticLogger();

// Writes "<local time> [<kernel thread id in hex>] <text>" when logging is on. Never on the
// audio thread: it takes a mutex and may wait for other processes. Call it without holding
// any other lock; the log's mutex is a leaf.
void logLine (const juce::String& text);

// "7 Mar 2026 9:05:04": day and hour without a leading zero, 24-hour clock, local time.
juce::String logTimeStamp (juce::Time time);

} // namespace quillmere::plugin
