// The diagnostics log: its switch, line format, thread ids, trim, and lines from several
// threads and processes. The switch is decided once per process, so each case runs in a
// helper process: this program started again with only DiagnosticLogHelper.Run selected.
#include "plugin/platform/DiagnosticLog.h"

#include "plugin/ToolFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, copied in startHelper into each helper's environment.
extern char** environ;

namespace
{

using namespace quillmere::plugin;
namespace fs = std::filesystem;

// kStars and kWelcome are the banner lines the logger writes when a process starts. The tests find
// a banner by matching these exact strings.
const std::string kStars = "**********************************************************";
const std::string kWelcome = "Quillmere " JucePlugin_VersionString " diagnostics";

// The same per-test, per-process scratch folder as in the folders tests, under a different prefix.
fs::path scratchFolder (const std::string& name)
{
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch"
                      / ("DiagnosticLog-" + name + "-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

// Keeps "set but empty" distinct from "unset": an empty variable yields "" and not nullopt.
std::optional<std::string> variable (const char* name)
{
    if (const auto* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

//==============================================================================
// The helper process's side.

void runSwitchProbe (std::ostream& result)
{
    const bool first = loggingEnabled();

    // The decision is made once: a changed variable is ignored until the next process.
    setenv ("QUILLMERE_LOG", first ? "0" : "1", 1);
    const bool second = loggingEnabled();

    // When logging is on, this becomes the sixth line of the log. When it is off, it must not
    // create the Logs folder.
    logLine ("probe");
    result << (first ? "on" : "off") << ' ' << (second ? "on" : "off") << '\n';
}

void runLineWriters (std::ostream& result)
{
    // Defaults to one thread writing one line tagged "x". std::stoi throws on a value that is not
    // a number, which fails the helper.
    const int threadCount = std::stoi (variable ("QUILLMERE_TEST_THREADS").value_or ("1"));
    const int lineCount = std::stoi (variable ("QUILLMERE_TEST_LINES").value_or ("1"));
    const auto tag = variable ("QUILLMERE_TEST_TAG").value_or ("x");

    // Helpers that should write at once start together when the test creates this file.
    if (const auto go = variable ("QUILLMERE_TEST_GO"))
        for (int i = 0; i < 60'000 && ! fs::exists (*go); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Each thread writes only its own slot, and the slots are read only after every join, so no
    // lock is needed.
    std::vector<pid_t> threadIds (std::size_t (threadCount), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([&, t]
        {
            // The kernel thread id, which the test compares with the hexadecimal id in each log
            // line.
            threadIds[std::size_t (t)] = gettid();
            for (int i = 0; i < lineCount; ++i)
                logLine (juce::String (tag) + " t" + juce::String (t) + " " + juce::String (i));
        });

    for (auto& thread : threads)
        thread.join();

    // One result line per thread, such as "t0 12345", giving that thread's id in decimal.
    for (int t = 0; t < threadCount; ++t)
        result << 't' << t << ' ' << threadIds[std::size_t (t)] << '\n';
}

// In a normal run the action variable is unset, so this test skips itself. .value() throws when no
// result path is given, which fails the helper.
TEST (DiagnosticLogHelper, Run)
{
    const auto action = variable ("QUILLMERE_TEST_LOG_ACTION");
    if (! action.has_value())
        GTEST_SKIP() << "runs only as a helper process of the tests below";

    std::ofstream result (variable ("QUILLMERE_TEST_RESULT").value());
    if (*action == "switch")
        runSwitchProbe (result);
    else if (*action == "lines")
        runLineWriters (result);
    else
        FAIL() << "unknown action " << *action;
}

//==============================================================================
// The test's side.

using Overrides = std::map<std::string, std::optional<std::string>>;

// Starts this program as a helper with the given variables set (or, for none, removed).
// Its output goes to a file beside the result.
pid_t startHelper (const fs::path& folder, const std::string& name, Overrides overrides)
{
    // Each helper gets its own result file. The instance cache is pointed inside the scratch
    // folder so the switch test can check that logging never creates it.
    overrides["QUILLMERE_TEST_RESULT"] = (folder / (name + ".result")).string();
    overrides["QUILLMERE_INSTANCE_CACHE"] = (folder / "instance-sources").string();

    std::vector<std::string> entries;
    // Copies this process's environment, leaving out any name that has an override; the name is
    // the text before the first '='. Overrides with a value are then appended. A nullopt override
    // is only left out, so that variable is unset in the child.
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (! overrides.contains (text.substr (0, text.find ('='))))
            entries.push_back (text);
    }
    for (const auto& [key, value] : overrides)
        if (value.has_value())
            entries.push_back (key + "=" + *value);

    // The pointers point into the strings in entries, which must outlive the posix_spawn call
    // below. posix_spawn needs the array to end with nullptr.
    std::vector<char*> environment;
    for (auto& entry : entries)
        environment.push_back (entry.data());
    environment.push_back (nullptr);

    // Starts this same executable again, found through the Linux /proc/self/exe link. The filter
    // runs only the helper test.
    auto program = fs::read_symlink ("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DiagnosticLogHelper.Run";
    char* arguments[] = { program.data(), filter.data(), nullptr };

    const auto output = (folder / (name + ".out")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's stdout goes to name.out, truncating any old file, and stderr is duplicated onto
    // the same file. helperSucceeded can then show the helper's test output when it fails.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t child = -1;
    const auto error = posix_spawn (&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy (&actions);
    // Returns -1 when the spawn fails. helperSucceeded counts that as a failure without waiting.
    return error == 0 ? child : -1;
}

// True when the helper ran its case and every check in it passed.
bool helperSucceeded (pid_t child, const fs::path& folder, const std::string& name)
{
    int status = 0;
    // Blocks until this helper exits. A pid below zero, or a failed wait, counts as failure.
    if (child < 0 || waitpid (child, &status, 0) != child)
        return false;

    // A failed check makes the helper exit with a non-zero status. A crash fails WIFEXITED.
    const bool passed = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    if (! passed)
        ADD_FAILURE() << "helper " << name << " failed:\n" << quillmere::toolfixtures::readText (folder / (name + ".out"));
    return passed;
}

bool runHelper (const fs::path& folder, const std::string& name, const Overrides& overrides)
{
    return helperSucceeded (startHelper (folder, name, overrides), folder, name);
}

fs::path logFileIn (const fs::path& dataHome)
{
    // The log path expected under a given XDG_DATA_HOME, matching the log file checked in the
    // folders tests.
    return dataHome / "Tessalune Audio" / "Quillmere" / "Logs" / "Quillmere.log";
}

// The log's lines without their "\r\n" ends. A line that lacks its end fails the test.
std::vector<std::string> linesOf (const std::string& content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each '\n' ends a line, and the byte before it must be '\r', which is dropped. For example,
    // "a\r\nb\r\n" gives "a" and "b", and start finishes at 6, the content size. A bare "\n" gives
    // an empty line and fails the expectation.
    for (auto end = content.find ('\n'); end != std::string::npos; end = content.find ('\n', start))
    {
        EXPECT_TRUE (end > start && content[end - 1] == '\r') << "line " << lines.size() << " lacks its CR";
        lines.push_back (content.substr (start, end > start ? end - start - 1 : 0));
        start = end + 1;
    }
    // Any bytes after the last '\n' are a line that was never finished.
    EXPECT_EQ (start, content.size()) << "the log ends inside a line";
    return lines;
}

struct LogEntry
{
    std::string threadIdHex;
    std::string message;
};

// A time stamp as "7 Mar 2026 9:05:04", the writer's thread id in lower-case hexadecimal
// without leading zeros, then the message.
std::optional<LogEntry> parseLogLine (const std::string& line)
{
    // Compiled once, because it is static. The groups are day, month, hour, thread id and message.
    // Day and hour have no leading zero, while minutes and seconds always have two digits. The
    // thread id must start with a non-zero hex digit, so it can never be "0" or zero-padded.
    static const std::regex pattern (
        R"(^([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} )"
        R"(([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] \[([1-9a-f][0-9a-f]*)\] (.*)$)");

    std::smatch match;
    if (! std::regex_match (line, match, pattern))
        return std::nullopt;
    return LogEntry { match[4], match[5] };
}

bool isBannerLine (const std::string& line)
{
    // Empty lines are treated as part of the banner. A real log entry is never empty, because it
    // starts with a time stamp.
    return line.empty() || line == kStars || line == kWelcome || line.starts_with ("Log started: ");
}

// An existing log of numbered lines of varied length, with the line ends the log uses.
std::string writeOldLog (const fs::path& file, std::size_t size)
{
    // Each line is "old line ", a seven-digit counter, a space, i*37%61 x's (from 0 to 60) and
    // CRLF. For example, i = 2 gives 13 x's. The counter keeps every line unique and in order. The
    // loop stops at the first line that reaches size, so the content is slightly larger than size.
    std::string content;
    for (int i = 0; content.size() < size; ++i)
    {
        char number[16];
        std::snprintf (number, sizeof (number), "%07d", i);
        content += "old line " + std::string (number) + " " + std::string (std::size_t (i * 37 % 61), 'x') + "\r\n";
    }

    fs::create_directories (file.parent_path());
    // Binary mode writes "\r\n" exactly as given.
    std::ofstream (file, std::ios::binary) << content;
    return content;
}

// The part of the log before the first banner must be the old log's end, cut at a line start,
// and no shorter than minimumKept.
void expectKeptTailOf (const std::string& oldLog, const std::string& log, std::size_t minimumKept)
{
    // The search includes the CRLF before the stars, so the kept part ends with the old log's own
    // final line end.
    const auto bannerStart = log.find ("\r\n" + kStars + "\r\n" + kWelcome);
    ASSERT_NE (bannerStart, std::string::npos);

    const auto kept = log.substr (0, bannerStart);
    // The kept part is at most 0x80000 bytes (524,288).
    EXPECT_LE (kept.size(), 0x80000u);
    EXPECT_GE (kept.size(), minimumKept);
    ASSERT_LT (kept.size(), oldLog.size());
    EXPECT_TRUE (oldLog.ends_with (kept)) << "the kept part is not the old log's end";
    // The byte just before the kept part in the old log must be '\n'. That means the kept part
    // starts at the beginning of an old line.
    EXPECT_EQ (oldLog[oldLog.size() - kept.size() - 1], '\n') << "the log does not start at a line boundary";
}

TEST (DiagnosticLog, SwitchIsReadOncePerProcessAndOffMeansNoLogsFolder)
{
    const auto folder = scratchFolder ("switch");

    struct Case
    {
        const char* name;
        std::optional<std::string> value;
        bool enabled;
    };

    // Only an unset or empty variable, "0", or false written as false, FALSE or False turns
    // logging off, with surrounding blanks ignored. Every other value turns it on, including "no",
    // "off", "00" and blanks only.
    const Case cases[] = {
        { "unset", std::nullopt, false },
        { "empty", "", false },
        { "0", "0", false },
        { "0 with blanks", " \t0 \n", false },
        { "false", "false", false },
        { "FALSE with blanks", "  FALSE ", false },
        { "False with blanks", "\tFalse\t", false },
        { "1", "1", true },
        { "true", "true", true },
        { "yes", "yes", true },
        { "no", "no", true },
        { "off", "off", true },
        { "00", "00", true },
        { "blanks only", "   ", true },
    };

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);

        // Names built from the index give each case its own data home and result file, so no case
        // reads another case's log.
        const auto name = "switch-" + std::to_string (i);
        const auto dataHome = folder / (name + "-data");
        ASSERT_TRUE (runHelper (folder, name, { { "QUILLMERE_TEST_LOG_ACTION", "switch" },
                                                { "XDG_DATA_HOME", dataHome.string() },
                                                { "QUILLMERE_LOG", c.value } }));

        const std::string expected = c.enabled ? "on on\n" : "off off\n";
        EXPECT_EQ (quillmere::toolfixtures::readText (folder / (name + ".result")), expected);

        const auto logFile = logFileIn (dataHome);
        // The Logs folder must exist exactly when logging is on. When it is off, the probe line
        // must create nothing.
        EXPECT_EQ (fs::exists (logFile.parent_path()), c.enabled);
        EXPECT_FALSE (fs::exists (folder / "instance-sources"));

        if (c.enabled)
        {
            const auto lines = linesOf (quillmere::toolfixtures::readText (logFile));
            // The banner lines come first, and the probe is the sixth line.
            ASSERT_EQ (lines.size(), 6u);
            EXPECT_EQ (lines[1], kStars);
            EXPECT_EQ (lines[2], kWelcome);
            EXPECT_TRUE (lines[3].starts_with ("Log started: "));
            const auto entry = parseLogLine (lines[5]);
            ASSERT_TRUE (entry.has_value()) << lines[5];
            EXPECT_EQ (entry->message, "probe");
        }
    }

    fs::remove_all (folder);
}

TEST (DiagnosticLog, TimeStampHasNoLeadingZerosInDayAndHour)
{
    struct Case
    {
        int year, month, day, hours, minutes, seconds;
        const char* expected;
    };

    const Case cases[] = {
        { 2026, 2, 7, 9, 5, 4, "7 Mar 2026 9:05:04" },
        { 2026, 11, 31, 23, 59, 59, "31 Dec 2026 23:59:59" },
        { 2027, 0, 1, 0, 0, 0, "1 Jan 2027 0:00:00" },
        { 2026, 6, 14, 12, 30, 9, "14 Jul 2026 12:30:09" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // juce::Time counts months from zero, so 2 is March and 11 is December. The final true
        // selects local time. The 500 ms do not appear in the stamp.
        const juce::Time localTime (c.year, c.month, c.day, c.hours, c.minutes, c.seconds, 500, true);
        EXPECT_EQ (logTimeStamp (localTime), c.expected);
    }
}

TEST (DiagnosticLog, LinesFromTwoThreadsAreWholeAndCarryTheWritersThreadId)
{
    const auto folder = scratchFolder ("threads");
    const auto dataHome = folder / "data";
    constexpr int kLines = 400;

    // One helper runs two threads, each writing 400 lines tagged "w".
    ASSERT_TRUE (runHelper (folder, "threads", { { "QUILLMERE_TEST_LOG_ACTION", "lines" },
                                                 { "QUILLMERE_LOG", "1" },
                                                 { "XDG_DATA_HOME", dataHome.string() },
                                                 { "QUILLMERE_TEST_THREADS", "2" },
                                                 { "QUILLMERE_TEST_LINES", std::to_string (kLines) },
                                                 { "QUILLMERE_TEST_TAG", "w" } }));

    // "t0 <gettid>" and "t1 <gettid>", as the writers saw themselves.
    std::map<std::string, std::string> threadIdHex;
    std::istringstream result (quillmere::toolfixtures::readText (folder / "threads.result"));
    for (std::string thread, id; result >> thread >> id;)
        threadIdHex[thread] = juce::String::toHexString (std::stoll (id)).toStdString();
    ASSERT_EQ (threadIdHex.size(), 2u);
    // The two ids must differ, so a line credited to the wrong thread would show up.
    EXPECT_NE (threadIdHex["t0"], threadIdHex["t1"]);

    std::map<std::string, int> nextLine;
    int entries = 0;
    for (const auto& line : linesOf (quillmere::toolfixtures::readText (logFileIn (dataHome))))
    {
        if (isBannerLine (line))
            continue;

        const auto entry = parseLogLine (line);
        ASSERT_TRUE (entry.has_value()) << "not a whole log line: " << line;

        std::istringstream words (entry->message);
        std::string tag, thread;
        int number = -1;
        words >> tag >> thread >> number;
        ASSERT_EQ (tag, "w") << line;
        ASSERT_TRUE (threadIdHex.contains (thread)) << line;
        EXPECT_EQ (entry->threadIdHex, threadIdHex[thread]) << line;
        // nextLine starts at 0 for each thread through the map default. Each thread's numbers must
        // appear in the order written, with no gap and no repeat.
        EXPECT_EQ (number, nextLine[thread]++) << line;
        ++entries;
    }

    // Together with the per-thread order, this count shows that none of the 800 lines was lost.
    EXPECT_EQ (entries, 2 * kLines);
    fs::remove_all (folder);
}

TEST (DiagnosticLog, ALongLogIsCutToItsLastHalfMebibyteByTheFirstLineOfAProcess)
{
    const auto folder = scratchFolder ("trim");
    const auto dataHome = folder / "data";
    const auto logFile = logFileIn (dataHome);
    // 2,000,000 bytes, well over the 0x80000 limit, so starting the helper must cut the log.
    const auto oldLog = writeOldLog (logFile, 2'000'000);

    ASSERT_TRUE (runHelper (folder, "trim", { { "QUILLMERE_TEST_LOG_ACTION", "lines" },
                                              { "QUILLMERE_LOG", "1" },
                                              { "XDG_DATA_HOME", dataHome.string() },
                                              { "QUILLMERE_TEST_TAG", "fresh" } }));

    // At most one line's worth is dropped to start at a line boundary.
    const auto log = quillmere::toolfixtures::readText (logFile);
    // An old line is at most 9 + 7 + 1 + 60 + 2 = 79 bytes. Cutting at a line start therefore
    // drops fewer than 100 bytes beyond the limit.
    expectKeptTailOf (oldLog, log, 0x80000 - 100);

    const auto lines = linesOf (log);
    ASSERT_GE (lines.size(), 6u);
    const auto entry = parseLogLine (lines.back());
    ASSERT_TRUE (entry.has_value());
    // The helper writes one thread's single line by default, so the last log line is "fresh t0 0".
    EXPECT_EQ (entry->message, "fresh t0 0");
    // Cutting must leave no ".trim" file beside the log.
    EXPECT_FALSE (fs::exists (logFile.string() + ".trim"));

    fs::remove_all (folder);
}

TEST (DiagnosticLog, ProcessesLoggingAtOnceLoseNoLine)
{
    const auto folder = scratchFolder ("processes");
    const auto dataHome = folder / "data";
    const auto logFile = logFileIn (dataHome);
    const auto go = folder / "go";
    const auto oldLog = writeOldLog (logFile, 2'000'000);

    constexpr int kProcesses = 8;
    constexpr int kLines = 200;

    std::vector<pid_t> helpers;
    // All eight helpers are started before any is waited on. Each one blocks until the go file
    // exists.
    for (int p = 0; p < kProcesses; ++p)
    {
        char tag[16];
        std::snprintf (tag, sizeof (tag), "p%d", p);
        helpers.push_back (startHelper (folder, "writer-" + std::to_string (p),
                                        { { "QUILLMERE_TEST_LOG_ACTION", "lines" },
                                          { "QUILLMERE_LOG", "1" },
                                          { "XDG_DATA_HOME", dataHome.string() },
                                          { "QUILLMERE_TEST_LINES", std::to_string (kLines) },
                                          { "QUILLMERE_TEST_TAG", tag },
                                          { "QUILLMERE_TEST_GO", go.string() } }));
    }

    // Creating the file releases every helper at about the same moment.
    std::ofstream (go) << "go";

    for (int p = 0; p < kProcesses; ++p)
        EXPECT_TRUE (helperSucceeded (helpers[std::size_t (p)], folder, "writer-" + std::to_string (p)));

    // Each process cuts the log when it starts; the later cuts also make room for the lines
    // written before them, which stay.
    const auto log = quillmere::toolfixtures::readText (logFile);
    // The looser minimum allows for the later cuts, which also drop old lines to make room for the
    // 1,600 new lines and eight banners already written.
    expectKeptTailOf (oldLog, log, 0x80000 - 150'000);

    std::map<std::string, std::vector<int>> seen;
    int banners = 0;
    // Lines before the first stars line belong to the old log. They do not parse as entries, so
    // they are skipped.
    bool inOldPart = true;
    for (const auto& line : linesOf (log))
    {
        // One welcome line per process shows that each one wrote its banner and that no later cut
        // removed it.
        if (line == kWelcome)
            ++banners;
        if (line == kStars)
            inOldPart = false;
        if (inOldPart || isBannerLine (line))
            continue;

        const auto entry = parseLogLine (line);
        ASSERT_TRUE (entry.has_value()) << "not a whole log line: " << line;

        std::istringstream words (entry->message);
        std::string tag, thread;
        int number = -1;
        words >> tag >> thread >> number;
        seen[tag].push_back (number);
    }

    EXPECT_EQ (banners, kProcesses);
    ASSERT_EQ (seen.size(), std::size_t (kProcesses));
    for (const auto& [tag, numbers] : seen)
    {
        SCOPED_TRACE (tag);
        // Each process's 200 lines must each appear once, in the order 0 to 199.
        ASSERT_EQ (numbers.size(), std::size_t (kLines));
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ (numbers[std::size_t (i)], i);
    }

    fs::remove_all (folder);
}

} // namespace
