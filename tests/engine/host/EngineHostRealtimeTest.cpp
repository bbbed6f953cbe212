// Proof that the engine host's audio side neither allocates nor locks: this program replaces
// operator new and delete and interposes malloc, free and the pthread mutex, rwlock,
// condition-wait and semaphore-wait calls with versions that count the calls made on the
// thread marked as rendering, then drives every render path and expects no call at all.
//
// AddressSanitizer and ThreadSanitizer replace the allocator and the pthread calls
// themselves, so under them this program only reports that it was skipped.
#include "engine/EngineTestRig.h"
#include "engine/HeapCallCounting.h"

#include "engine/host/EngineHost.h"
#include "engine/host/HostParameterTable.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

#if QUILLMERE_COUNTS_CALLS
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
#endif

namespace quillmere::test
{

// What the rendering thread did that it must not do.
struct CallCounts
{
    int allocations = 0;   // malloc, calloc, realloc, aligned forms, operator new
    int frees = 0;         // free, operator delete
    int locks = 0;         // mutex and rwlock acquisitions, tried or not
    int waits = 0;         // condition and semaphore waits

    // The defaulted comparison checks all four counts at once, which is how the unmarked run of
    // each case is shown to have counted nothing.
    bool operator== (const CallCounts&) const = default;
};

namespace
{
// Each thread has its own copy of this flag, so only a thread that holds a RenderingThread counts,
// while the four counters below are shared by every thread.
thread_local bool isRenderingThread = false;
// The counters are never reset; every check takes a snapshot before and after and compares the two
// rather than reading absolute values.
std::atomic<int> allocationCount { 0 };
std::atomic<int> freeCount { 0 };
std::atomic<int> lockCount { 0 };
std::atomic<int> waitCount { 0 };

// This runs inside the replaced allocator and the interposed pthread calls, so it does nothing but
// test a thread-local flag and do a relaxed atomic increment. The tests read the counts on the
// same thread that made the calls.
inline void count (std::atomic<int>& counter) noexcept
{
    if (isRenderingThread)
        counter.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// Each counter is loaded on its own, so the four values are not one atomic snapshot; the tests
// only compare them while no other thread is marked.
CallCounts countedCalls()
{
    return { allocationCount.load(), freeCount.load(), lockCount.load(), waitCount.load() };
}

// Marks the calling thread as rendering while it lives.
struct RenderingThread
{
    // Not nesting-aware: an inner instance's destructor clears the flag while an outer one still
    // lives.
    RenderingThread() { isRenderingThread = true; }
    ~RenderingThread() { isRenderingThread = false; }
};

// Sorts each reported heap call into frees or allocations. Every kind other than free and operator
// delete counts as an allocation, realloc included.
void onHeapCall (HeapCall call, const void* released) noexcept
{
    if (call == HeapCall::free || call == HeapCall::operatorDelete)
    {
        // Freeing or deleting a null pointer releases nothing, so it is not counted.
        if (released != nullptr)
            count (freeCount);
    }
    else
    {
        count (allocationCount);
    }
}

} // namespace quillmere::test

#if QUILLMERE_COUNTS_CALLS

//==============================================================================
// The pthread calls: each counts, then forwards to the C library's definition, looked up
// once. The cache is a plain atomic, not a function-local static, whose guard could itself
// take a lock.
namespace
{
// RTLD_NEXT finds the next definition of the name after this program, so each interposed call
// reaches the C library's version rather than itself. Two threads may both miss the cache and call
// dlsym; each stores the same pointer. The release store and acquire load publish that pointer to
// other threads.
template <typename Function>
Function nextDefinition (std::atomic<void*>& cache, const char* name) noexcept
{
    void* found = cache.load (std::memory_order_acquire);
    if (found == nullptr)
    {
        found = dlsym (RTLD_NEXT, name);
        cache.store (found, std::memory_order_release);
    }
    return reinterpret_cast<Function> (found);
}
} // namespace

// Each expansion is the body of its own function, so each interposed call gets its own static
// cache. The call is counted before it is forwarded, so a trylock that fails or a wait that times
// out still counts.
#define QUILLMERE_FORWARD(counter, name, signature, ...)                                      \
    {                                                                                          \
        static std::atomic<void*> definition { nullptr };                                      \
        quillmere::test::count (quillmere::test::counter);                                     \
        return nextDefinition<signature> (definition, #name) (__VA_ARGS__);                    \
    }

// C linkage gives these definitions the C library's symbol names, so the program's calls bind to
// them first. Only acquisitions and waits are interposed; unlocks and posts pass through
// uncounted.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_mutex_lock, int (*) (pthread_mutex_t*), m)
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_mutex_trylock, int (*) (pthread_mutex_t*), m)
int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_mutex_timedlock, int (*) (pthread_mutex_t*, const timespec*), m, t)
int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_mutex_clocklock, int (*) (pthread_mutex_t*, clockid_t, const timespec*), m, c, t)

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_rdlock, int (*) (pthread_rwlock_t*), l)
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_wrlock, int (*) (pthread_rwlock_t*), l)
int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_tryrdlock, int (*) (pthread_rwlock_t*), l)
int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_trywrlock, int (*) (pthread_rwlock_t*), l)
int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_timedrdlock, int (*) (pthread_rwlock_t*, const timespec*), l, t)
int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_timedwrlock, int (*) (pthread_rwlock_t*, const timespec*), l, t)
int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_clockrdlock, int (*) (pthread_rwlock_t*, clockid_t, const timespec*), l, c, t)
int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
    QUILLMERE_FORWARD (lockCount, pthread_rwlock_clockwrlock, int (*) (pthread_rwlock_t*, clockid_t, const timespec*), l, c, t)

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    QUILLMERE_FORWARD (waitCount, pthread_cond_wait, int (*) (pthread_cond_t*, pthread_mutex_t*), c, m)
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    QUILLMERE_FORWARD (waitCount, pthread_cond_timedwait, int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*), c, m, t)
int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t)
    QUILLMERE_FORWARD (waitCount, pthread_cond_clockwait,
                       int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*), c, m, k, t)

int sem_wait (sem_t* s)
    QUILLMERE_FORWARD (waitCount, sem_wait, int (*) (sem_t*), s)
int sem_trywait (sem_t* s) noexcept
    QUILLMERE_FORWARD (waitCount, sem_trywait, int (*) (sem_t*), s)
int sem_timedwait (sem_t* s, const timespec* t)
    QUILLMERE_FORWARD (waitCount, sem_timedwait, int (*) (sem_t*, const timespec*), s, t)
int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
    QUILLMERE_FORWARD (waitCount, sem_clockwait, int (*) (sem_t*, clockid_t, const timespec*), s, c, t)
}

#undef QUILLMERE_FORWARD

#endif // QUILLMERE_COUNTS_CALLS

//==============================================================================
namespace quillmere
{
namespace
{

using namespace quillmere::test;

// GTEST_SKIP returns from the test body, so this must come before anything the test does.
#define QUILLMERE_SKIP_UNLESS_COUNTING()                                                       \
    if (! QUILLMERE_COUNTS_CALLS)                                                              \
        GTEST_SKIP() << "a sanitizer replaces the allocator and the pthread calls in this "    \
                        "build; the proof runs in the plain build only"

// Keeps the compiler from removing an allocation whose result is never used.
void* volatile kept = nullptr;

// Each case runs once unmarked, to show that nothing is counted off the rendering thread, and once
// marked, to show that its own counter rises.
TEST (EngineHostRealtime, TheCountersCountOnlyTheRenderingThread)
{
    QUILLMERE_SKIP_UNLESS_COUNTING();

    std::mutex mutex;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;

    struct Case
    {
        const char* what;
        std::function<void()> call;
        // Picks the field the marked run must raise. Other fields may rise too; the malloc case
        // also frees.
        int CallCounts::*counter;
    };
    // The malloc/free and new/delete pairs each appear twice with the same call, once checked
    // against allocations and once against frees.
    const std::vector<Case> cases {
        { "malloc", [] { kept = std::malloc (24); std::free (kept); }, &CallCounts::allocations },
        { "free", [] { kept = std::malloc (24); std::free (kept); }, &CallCounts::frees },
        { "calloc", [] { kept = std::calloc (3, 8); std::free (kept); }, &CallCounts::allocations },
        { "new", [] { kept = new int (1); delete static_cast<int*> (kept); }, &CallCounts::allocations },
        { "delete", [] { kept = new int (1); delete static_cast<int*> (kept); }, &CallCounts::frees },
        { "vector", [] { std::vector<float> v (100); kept = v.data(); }, &CallCounts::allocations },
        { "aligned new", [] { kept = ::operator new (64, std::align_val_t { 128 });
                              ::operator delete (kept, std::align_val_t { 128 }); },
          &CallCounts::allocations },
        { "mutex", [&mutex] { const std::scoped_lock lock (mutex); }, &CallCounts::locks },
        { "try_lock", [&mutex] { if (mutex.try_lock()) mutex.unlock(); }, &CallCounts::locks },
        { "shared lock", [&sharedMutex] { const std::shared_lock lock (sharedMutex); }, &CallCounts::locks },
        { "exclusive lock", [&sharedMutex] { const std::unique_lock lock (sharedMutex); }, &CallCounts::locks },
        { "condition wait", [&mutex, &condition] {
              // With nobody notifying, the one-microsecond wait times out. It still reaches one of
              // the interposed condition waits, whichever one the library uses for a timed wait.
              std::unique_lock lock (mutex);
              condition.wait_for (lock, std::chrono::microseconds (1));
          },
          &CallCounts::waits },
#if QUILLMERE_COUNTS_CALLS
        { "semaphore", [] {
              sem_t semaphore;
              // A starting count of 2 lets both the wait and the trywait succeed at once, so the
              // test never blocks.
              sem_init (&semaphore, 0, 2);
              sem_wait (&semaphore);
              sem_trywait (&semaphore);
              sem_destroy (&semaphore);
          },
          &CallCounts::waits },
#endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = countedCalls();
        c.call();
        EXPECT_EQ (countedCalls(), before) << "counted off the rendering thread";

        const auto marked = countedCalls();
        {
            // The scope ends the marking before EXPECT_GT runs, so the test framework's own
            // allocations are not counted.
            const RenderingThread rendering;
            c.call();
        }
        EXPECT_GT (countedCalls().*c.counter, marked.*c.counter);
    }
}

// Every path through renderBlock and renderSlice, each prepared by the other threads' calls
// (made here, unmarked) and then rendered on the marked thread.
TEST (EngineHostRealtime, NoRenderPathAllocatesOrLocks)
{
    QUILLMERE_SKIP_UNLESS_COUNTING();

    // Two noise signals, one for each region below.
    auto source = makeSource ({ noiseSignal (48000, 3, 0.5f), noiseSignal (48000, 4, 0.5f) });
    auto host = std::make_unique<EngineHost>();

    // Two regions, the second in grain playback mode, so the render has to go through both kinds
    // of playback.
    SoundSpec spec;
    spec.regions.push_back ({ 0, RegionParameters {}, 0.0, 0.5 });
    auto grain = RegionParameters {};
    grain.playbackMode = PlaybackMode::grain;
    spec.regions.push_back ({ 1, grain, 0.5, 1.0 });
    EngineSnapshot snapshot;
    snapshot.sound = makeSound (spec);
    snapshot.performance = spec.performance;
    // Each row of the host parameter table writes its value from the sound into its host slot. A
    // copy is then kept in hostValues, so the "host values changed" step can alter it without
    // touching the snapshot.
    for (const auto& row : hostParameterTable())
        snapshot.hostValues[static_cast<std::size_t> (row.hostIndex)] = static_cast<float> (
            hostParameterValue (snapshot.sound, row));
    auto hostValues = snapshot.hostValues;

    // For kPointCount N, x[i] = i/N rises in equal steps from 0 to (N-1)/N, while y stays at 0.5.
    MotionTable motion;
    for (int i = 0; i < MotionTable::kPointCount; ++i)
    {
        motion.x[static_cast<std::size_t> (i)] = static_cast<float> (i) / MotionTable::kPointCount;
        motion.y[static_cast<std::size_t> (i)] = 0.5f;
    }
    motion.duration = 1.5;

    // Engines are built here, on the unmarked test thread, so building one is never counted. Only
    // the renders that take them up are checked.
    const auto newEngine = [&] {
        return std::make_unique<GrainEngine> (source, makeRenderSettings (SoundSpec {}, *source), &host->uiMidiQueue(), 0);
    };

    // The script's offsets run from -2 to 1100 around a 1000-sample block. It mixes notes, a 0xE0
    // message and a controller-64 message.
    MidiScript midi;
    midi.noteOn (-2, 60).noteOn (0, 64).add (100, { 0xE0, 0x00, 0x50 }).noteOff (300, 60).add (400, { 0xB0, 64, 127 })
        .noteOn (700, 67).noteOn (1100, 72);
    constexpr std::int64_t kBlock = 1000;
    const auto range = midi.range (kBlock);

    // Every buffer is allocated up front, before any thread is marked.
    std::vector<float> left (kBlock);
    std::vector<float> right (kBlock);
    std::array<float, 256> sliceLeft {};
    std::array<float, 256> sliceRight {};

    enum class Render { stereo, mono, stereoRealtime, monoRealtime };
    struct Step
    {
        const char* what;
        std::function<void()> prepare;
        Render render;
        bool withHostValues;
    };
    // The steps run in order, and each one leaves state the later steps build on: the engine
    // published, PLAY on or off, motion set or cleared.
    const std::vector<Step> steps {
        { "no engine, stereo", [] {}, Render::stereo, false },
        { "no engine, mono slices, ring drained, host values", [&] {
              // 300 note-ons are pushed while there is no engine, so the render has to drain the
              // queue with no engine to take them.
              for (int i = 0; i < 300; ++i)
                  host->uiMidiQueue().push (makeNoteOnMessage (60 + i % 12, 90, 0));
          },
          Render::mono, true },
        { "new engine taken up", [&] { host->publishEngine (newEngine()); }, Render::stereo, false },
        { "PLAY on", [&] { host->startPlaying(); }, Render::stereoRealtime, true },
        { "new snapshot and motion", [&] {
              snapshot.performance.motionPlaying = true;
              host->publishSnapshot (snapshot);
              host->publishMotion (&motion);
          },
          Render::stereo, true },
        { "host values changed", [&] {
              for (auto& v : hostValues)
                  v *= 0.75f;
          },
          Render::stereoRealtime, true },
        { "mono slices", [] {}, Render::mono, true },
        { "mono slices in real time", [] {}, Render::monoRealtime, false },
        { "ring drained by the engine", [&] {
              // 511 messages alternate on and off. For odd i, 48 + (i-1)%36 is the pitch that i-1
              // turned on; for example, i = 1 turns off note 48, which i = 0 turned on.
              for (int i = 0; i < 511; ++i)
                  host->uiMidiQueue().push (i % 2 == 0 ? makeNoteOnMessage (48 + i % 36, 100, 0)
                                                       : makeNoteOffMessage (48 + (i - 1) % 36, 0));
          },
          Render::stereo, false },
        { "motion none", [&] { host->publishMotion (nullptr); }, Render::mono, false },
        { "PLAY off", [&] { host->stopPlaying(); }, Render::stereo, true },
        { "PLAY restarted", [&] { host->startPlaying(); host->startPlaying(); }, Render::stereoRealtime, true },
        { "engine replaced", [&] {
              // Collecting retired engines here frees any engine retired by an earlier publish on
              // the unmarked thread, never during a render.
              host->publishEngine (newEngine());
              host->collectRetiredEngines();
          },
          Render::mono, true },
        { "engine removed", [&] { host->publishEngine (nullptr); }, Render::stereo, true },
        { "engine back", [&] {
              // Collecting first releases the engine removed in the previous step before a new one
              // is published.
              host->collectRetiredEngines();
              host->publishEngine (newEngine());
          },
          Render::stereoRealtime, true },
    };

    bool anySounded = false;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.prepare();
        // A null pointer makes the render run without any host values.
        const float* values = step.withHostValues ? hostValues.data() : nullptr;

        const auto before = countedCalls();
        {
            const RenderingThread rendering;
            // The tempo is given only on the second of three repeats, so the render passes from no
            // tempo to a tempo and back again.
            for (int repeat = 0; repeat < 3; ++repeat)
            {
                // stereoRealtime and monoRealtime differ from stereo and mono only in this flag.
                const bool realtime = step.render == Render::stereoRealtime || step.render == Render::monoRealtime;
                const std::optional<double> tempo = repeat == 1 ? std::optional<double> (97.0) : std::nullopt;
                if (step.render == Render::stereo || step.render == Render::stereoRealtime)
                {
                    // The call comes before || so that it always runs; with anySounded first, a
                    // true value would skip the rest of the renders.
                    anySounded = host->renderBlock (left.data(), right.data(), kBlock, range, values, realtime, tempo)
                                 || anySounded;
                }
                else
                {
                    // The 1000-sample block is covered by renderSlice in slices of 256, 256, 256
                    // and 232.
                    for (std::int64_t start = 0; start < kBlock; start += 256)
                    {
                        const auto length = std::min<std::int64_t> (256, kBlock - start);
                        anySounded = host->renderSlice (sliceLeft.data(), sliceRight.data(), length,
                                                        MidiSliceView { range, start, length }, values, realtime, tempo)
                                     || anySounded;
                    }
                }
            }
        }
        // Each kind of call is compared on its own, so a failure names which kind the render made.
        const auto after = countedCalls();
        EXPECT_EQ (after.allocations - before.allocations, 0);
        EXPECT_EQ (after.frees - before.frees, 0);
        EXPECT_EQ (after.locks - before.locks, 0);
        EXPECT_EQ (after.waits - before.waits, 0);
    }
    // Without this check, a render that returned silence on every path would pass vacuously.
    EXPECT_TRUE (anySounded) << "the paths rendered sound";

    // Retired engines are collected and the host is destroyed on the unmarked thread, after all
    // counting is done.
    host->collectRetiredEngines();
    host.reset();
}

} // namespace
} // namespace quillmere
