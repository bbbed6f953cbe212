// The named lock excludes other threads and processes, waits within its limit, and is
// released by a holder's death.
#include "plugin/platform/NamedFileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using quillmere::plugin::NamedFileLock;
namespace fs = std::filesystem;

// Gives each test its own folder, keyed by test name and process id, and empties it before use.
fs::path scratchFolder (const std::string& name)
{
    const auto folder = fs::path (QUILLMERE_TEST_BINARY_DIR) / "scratch"
                      / ("NamedFileLock-" + name + "-" + std::to_string (getpid()));
    fs::remove_all (folder);
    fs::create_directories (folder);
    return folder;
}

TEST (NamedFileLock, ExcludesAnotherHolderUntilItIsReleased)
{
    const auto folder = scratchFolder ("holder");
    const auto lockFile = folder / "shared.lock";

    {
        // With the first lock held, a second lock on the same file fails both at once and after a
        // 30 ms wait. A different file in the same folder locks independently.
        const NamedFileLock first (lockFile, 0);
        ASSERT_TRUE (first.isLocked());

        for (const int timeoutMs : { 0, 30 })
        {
            SCOPED_TRACE (timeoutMs);
            const NamedFileLock second (lockFile, timeoutMs);
            EXPECT_FALSE (second.isLocked());
        }

        const NamedFileLock other (folder / "other.lock", 0);
        EXPECT_TRUE (other.isLocked());
    }

    // All three locks from the block are destroyed by now, so the file can be taken again. Release
    // leaves the lock file on disk.
    const NamedFileLock again (lockFile, 0);
    EXPECT_TRUE (again.isLocked());
    EXPECT_TRUE (fs::exists (lockFile));

    fs::remove_all (folder);
}

TEST (NamedFileLock, MissingFolderGivesNoLock)
{
    const auto folder = scratchFolder ("missing");
    // The constructor returns with no lock even with timeout -1, and it does not create the
    // missing folder.
    const NamedFileLock lock (folder / "absent" / "shared.lock", -1);
    EXPECT_FALSE (lock.isLocked());
    EXPECT_FALSE (fs::exists (folder / "absent"));
    fs::remove_all (folder);
}

TEST (NamedFileLock, AWaitingLockIsGrantedWhenTheHolderLetsGo)
{
    const auto folder = scratchFolder ("wait");
    const auto lockFile = folder / "shared.lock";

    // Both a long finite wait and -1 must end in a granted lock once the holder thread lets go,
    // about 50 ms after taking it.
    for (const int timeoutMs : { 60'000, -1 })
    {
        SCOPED_TRACE (timeoutMs);
        std::atomic<bool> held { false };
        std::thread holder ([&]
        {
            const NamedFileLock lock (lockFile, 0);
            // held is set only after the lock is taken. The lock is then kept for 50 ms and
            // released when the lambda returns.
            held = lock.isLocked();
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        });

        // Spinning until held is true makes sure the waiting lock is tried while the other thread
        // still holds the file.
        while (! held)
            std::this_thread::yield();

        const NamedFileLock waiting (lockFile, timeoutMs);
        EXPECT_TRUE (waiting.isLocked());
        // waiting is released at the end of this iteration, so the next iteration's holder can
        // lock the file without waiting.
        holder.join();
    }

    fs::remove_all (folder);
}

TEST (NamedFileLock, ThreadsTakeTurns)
{
    const auto folder = scratchFolder ("threads");
    const auto lockFile = folder / "shared.lock";

    // Four threads of 400 rounds each should leave the counter at 1600 if no increment is lost.
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    // volatile keeps the read and the write as separate memory accesses. Only the lock orders them
    // between threads.
    volatile int counter = 0;
    std::atomic<int> failures { 0 };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([&]
        {
            for (int round = 0; round < kRounds; ++round)
            {
                const NamedFileLock lock (lockFile, -1);
                if (! lock.isLocked())
                {
                    ++failures;
                    continue;
                }

                // A read, a pause and a write: without exclusion, increments get lost.
                const int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (counter, kThreads * kRounds);
    fs::remove_all (folder);
}

TEST (NamedFileLock, ALockHeldByAnotherProcessIsFreedWhenItDies)
{
    const auto folder = scratchFolder ("process");
    const auto lockFile = folder / "shared.lock";

    int ready[2];
    ASSERT_EQ (pipe (ready), 0);

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        const NamedFileLock lock (lockFile, 0);
        const char state = lock.isLocked() ? 'y' : 'n';
        // _exit leaves the child without running the forked copy's exit handlers.
        if (write (ready[1], &state, 1) != 1)
            _exit (2);
        // The child never returns to the test code. It keeps the lock until it is killed.
        for (;;)
            pause();
    }

    // The parent closes its write end, so a child that died without writing makes read return 0
    // and the assertion fail, instead of blocking.
    close (ready[1]);
    char state = 0;
    ASSERT_EQ (read (ready[0], &state, 1), 1);
    close (ready[0]);
    ASSERT_EQ (state, 'y');

    {
        // While the child holds the lock, a 20 ms wait in this process still gets none.
        const NamedFileLock blocked (lockFile, 20);
        EXPECT_FALSE (blocked.isLocked());
    }

    // SIGKILL runs no destructor in the child, so only the process's death can free the lock.
    // waitpid reaps the child before the retry.
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);

    const NamedFileLock freed (lockFile, 0);
    EXPECT_TRUE (freed.isLocked());
    fs::remove_all (folder);
}

} // namespace
