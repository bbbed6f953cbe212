// Proves that the grain engine's audio-thread calls never allocate, free, lock or throw: this
// program replaces the global new and delete, interposes malloc, calloc, realloc, free, the
// mutex locks and the C++ throw, and counts every call that its thread makes while a flag is
// set; a tour of every feature of the engine then plays under the flag.
#include "EngineTour.h"
#include "HeapCallCounting.h"

#include "engine/voice/GrainCloud.h"
#include "engine/voice/GrainVoice.h"
#include "engine/ReferenceSounds.h"
#include "engine/fx/Diffuser.h"
#include "engine/fx/DriveChorus.h"
#include "engine/fx/FdnReverb.h"
#include "engine/fx/LayerShifter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <pthread.h>

namespace
{

enum Counter
{
    kNew,
    kDelete,
    kMalloc,
    kCalloc,
    kRealloc,
    kFree,
    kMutexLock,
    kMutexTryLock,
    kThrow,
    kCounterCount
};

constexpr std::array<const char*, kCounterCount> kCounterNames { "operator new", "operator delete", "malloc",
                                                                 "calloc", "realloc", "free",
                                                                 "pthread_mutex_lock", "pthread_mutex_trylock",
                                                                 "__cxa_throw" };

using Counts = std::array<long, kCounterCount>;

// Static storage: zero before any constructor runs, so the interposers may count from the
// first allocation of the process on.
std::array<std::atomic<long>, kCounterCount> counters;
// Only calls made by the watching thread count; gtest's own threads and work stay out.
thread_local bool watching = false;

inline void countCall (Counter counter) noexcept
{
    if (watching)
        counters[static_cast<std::size_t> (counter)].fetch_add (1, std::memory_order_relaxed);
}

Counts currentCounts() noexcept
{
    Counts counts {};
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = counters[i].load (std::memory_order_relaxed);
    return counts;
}

// Counts the calls of this thread from construction until counted() or destruction.
class CallWatch
{
public:
    CallWatch() noexcept : before (currentCounts()) { watching = true; }
    ~CallWatch() { watching = false; }

    CallWatch (const CallWatch&) = delete;
    CallWatch& operator= (const CallWatch&) = delete;

    // Stops watching and gives the calls made meanwhile.
    Counts counted() noexcept
    {
        watching = false;
        auto counts = currentCounts();
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] -= before[i];
        return counts;
    }

private:
    Counts before;
};

// Keeps the optimiser from removing an allocation whose result is never used.
inline void escape (const void* pointer) noexcept
{
    asm volatile ("" : : "r"(pointer) : "memory");
}

} // namespace

void quillmere::test::onHeapCall (HeapCall call, const void*) noexcept
{
    switch (call)
    {
        case HeapCall::operatorNew:    countCall (kNew); break;
        case HeapCall::operatorDelete: countCall (kDelete); break;
        case HeapCall::malloc:         countCall (kMalloc); break;
        case HeapCall::calloc:         countCall (kCalloc); break;
        case HeapCall::realloc:        countCall (kRealloc); break;
        case HeapCall::free:           countCall (kFree); break;
        case HeapCall::alignedAlloc:   break; // this program's counters leave them to the host proof
    }
}

#if QUILLMERE_COUNTS_CALLS

//==============================================================================
// Locks and throws: the next definition in the search order does the work. The lookup
// runs on first use and is kept in an atomic, never behind a lock of its own.
namespace
{

template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name) noexcept
{
    auto function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        if (function == nullptr)
            std::abort();
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using MutexFunction = int (*) (pthread_mutex_t*);
// The type as the compiler declares it for throw expressions.
using ThrowFunction = void (*) (void*, void*, void (*) (void*));

std::atomic<MutexFunction> nextMutexLock { nullptr };
std::atomic<MutexFunction> nextMutexTryLock { nullptr };
std::atomic<ThrowFunction> nextThrow { nullptr };

} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    countCall (kMutexLock);
    return nextDefinition (nextMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    countCall (kMutexTryLock);
    return nextDefinition (nextMutexTryLock, "pthread_mutex_trylock") (mutex);
}

[[noreturn]] void __cxa_throw (void* thrown, void* type, void (*destroy) (void*))
{
    countCall (kThrow);
    nextDefinition (nextThrow, "__cxa_throw") (thrown, type, destroy);
    std::abort();
}
}

#endif // QUILLMERE_COUNTS_CALLS

namespace quillmere
{
namespace
{

using namespace quillmere::test;

#if QUILLMERE_COUNTS_CALLS
 #define SKIP_WITHOUT_WATCH()
#else
 #define SKIP_WITHOUT_WATCH() GTEST_SKIP() << "a sanitizer replaces malloc and the locks itself; the proof runs in the plain build"
#endif

//==============================================================================
TEST (AudioThreadProof, TheCountersSeeEveryCallTheyWatch)
{
    SKIP_WITHOUT_WATCH();

    CallWatch watch;
    void* block = std::malloc (24);
    escape (block);
    block = std::realloc (block, 4096);
    escape (block);
    std::free (block);
    void* zeroed = std::calloc (3, 8);
    escape (zeroed);
    std::free (zeroed);
    auto* number = new int (5);
    escape (number);
    delete number;
    std::vector<float> grown;
    grown.resize (100);
    escape (grown.data());

    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    if (mutex.try_lock())
        mutex.unlock();

    int caught = 0;
    try
    {
        throw std::runtime_error ("thrown on purpose");
    }
    catch (const std::runtime_error&)
    {
        ++caught;
    }
    // A throw from inside the standard library counts as well.
    try
    {
        escape (&grown.at (1000));
    }
    catch (const std::out_of_range&)
    {
        ++caught;
    }
    const auto counts = watch.counted();
    EXPECT_EQ (caught, 2);

    // Each throw allocates its exception (and the first a string) besides.
    const std::map<Counter, long> atLeast { { kNew, 2 }, { kDelete, 1 }, { kMalloc, 1 }, { kCalloc, 1 },
                                           { kRealloc, 1 }, { kFree, 2 }, { kMutexLock, 1 },
                                           { kMutexTryLock, 1 }, { kThrow, 2 } };
    for (const auto& [counter, expected] : atLeast)
        EXPECT_GE (counts[static_cast<std::size_t> (counter)], expected) << kCounterNames[static_cast<std::size_t> (counter)];

    // Nothing counts once the watch has ended.
    const auto after = currentCounts();
    auto* unwatched = new double (1.0);
    escape (unwatched);
    delete unwatched;
    EXPECT_EQ (currentCounts(), after);
}

TEST (AudioThreadProof, EveryFeatureRendersWithoutAllocationLockOrThrow)
{
    SKIP_WITHOUT_WATCH();

    // Everything that may allocate happens before the watch: the source, the tour, the
    // engine, the buffers.
    auto source = makeTourSource();
    const auto tour = makeEngineTour (*source);
    UiMidiQueue queue;
    const auto& first = tour.steps.front();
    GrainEngine engine (source, buildRenderSettings (first.sound, first.performance, tour.sourceLength), &queue, 0);
    std::vector<float> left (static_cast<std::size_t> (tour.maxBlockSize));
    std::vector<float> right (static_cast<std::size_t> (tour.maxBlockSize));
    std::vector<double> energy (tour.steps.size(), 0.0);
    std::int64_t badSamples = 0;
    // Asks for one capture of the output scope, so that its path runs in a block too.
    EXPECT_FALSE (engine.outputScope().takeLatest().has_value());

    // What the tour is meant to reach, seen from the engine as it plays.
    struct Reached
    {
        bool crossfade = false;
        bool scan = false;
        bool allNoteSlots = false;
        bool bend = false;
        bool heldNotes = false;
        bool shedBudget = false;
    } reached;

    CallWatch watch;
    playEngineTour (engine, queue, tour, left.data(), right.data(),
                    [&] (std::size_t step, const float* l, const float* r, std::int64_t n)
                    {
                        for (std::int64_t i = 0; i < n; ++i)
                        {
                            energy[step] += static_cast<double> (l[i]) * l[i] + static_cast<double> (r[i]) * r[i];
                            if (! (std::abs (l[i]) < 1.0f && std::abs (r[i]) < 1.0f))
                                ++badSamples;
                        }

                        for (int region = 0; region < GrainEngine::kRegionVoiceCount; ++region)
                        {
                            const auto& voice = engine.regionVoice (region);
                            const float position = voice.modeCrossfadePosition();
                            reached.crossfade = reached.crossfade || (position > 0.0f && position < 1.0f);
                            reached.scan = reached.scan || voice.scanPositionForDisplay().has_value();
                        }
                        int slotsInUse = 0;
                        for (int slot = 0; slot < GrainEngine::kNoteVoiceCount; ++slot)
                            slotsInUse += engine.voiceAllocator().slot (slot).note >= 0 ? 1 : 0;
                        reached.allNoteSlots = reached.allNoteSlots || slotsInUse == GrainEngine::kNoteVoiceCount;
                        reached.bend = reached.bend || std::abs (engine.smoothedPitchBend()) > 1.0;
                        const auto held = engine.heldNoteMasks();
                        reached.heldNotes = reached.heldNotes || held.low != 0 || held.high != 0;
                        reached.shedBudget = reached.shedBudget
                                             || engine.loadStatistics().displayedBudget < GrainEngine::kInitialGrainBudget;
                    });
    const auto counts = watch.counted();

    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ (counts[i], 0) << kCounterNames[i] << " on the audio thread";

    // Not vacuous: the tour made sound in every phase but the first, reached what it is
    // meant to reach, and took a scope capture.
    EXPECT_EQ (badSamples, 0);
    std::map<std::string, double> phaseEnergy;
    for (std::size_t i = 0; i < tour.steps.size(); ++i)
        phaseEnergy[tour.steps[i].phase] += energy[i];
    for (const auto& [phase, sum] : phaseEnergy)
    {
        if (phase == "idle")
            EXPECT_EQ (sum, 0.0) << phase;
        else
            EXPECT_GT (sum, 1.0) << phase;
    }
    EXPECT_TRUE (reached.crossfade);
    EXPECT_TRUE (reached.scan);
    EXPECT_TRUE (reached.allNoteSlots);
    EXPECT_TRUE (reached.bend);
    EXPECT_TRUE (reached.heldNotes);
    EXPECT_TRUE (reached.shedBudget);
    EXPECT_GE (engine.noteStartCount(), 15u) << "more notes than slots: some were stolen";
    EXPECT_GE (buildSourceAnalysis (SourceView::of (*source), source->sampleRate).onsets.size(), 10u)
        << "loops away from their speed start segments on onsets";
    EXPECT_TRUE (engine.outputScope().takeLatest().has_value());
}

TEST (AudioThreadProof, GrainsAtTheSourcesEdgesAndManyAtOnceRenderWithoutAllocationLockOrThrow)
{
    SKIP_WITHOUT_WATCH();

    // Grains longer than a 300-frame source read across both of its ends on every piece
    // (the zero-padded path), and a grain every 8 samples keeps dozens in the list of
    // active slots, starting and ending within each block. On a source long enough to hold
    // them, the same grains take the four-frame path, in their rising, falling and mixed
    // parts, and the odd block sizes leave one to three frames at the end of its pieces.
    struct Case
    {
        const char* name;
        std::size_t sourceFrames;
    };
    const Case cases[] = {
        { "across the ends of a short source", 300 },
        { "inside a long source", 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> leftSource (c.sourceFrames), rightSource (c.sourceFrames);
        for (std::size_t i = 0; i < leftSource.size(); ++i)
        {
            leftSource[i] = std::sin (0.1f * static_cast<float> (i));
            rightSource[i] = std::cos (0.07f * static_cast<float> (i));
        }
        AudioSampleData data;
        data.channels = { leftSource, rightSource };
        const auto view = SourceView::of (data);

        GrainSettings settings;
        settings.length = 400;
        settings.minimumLength = 1;
        settings.maximumLength = 4000;
        settings.interval = 8.0;
        settings.position = 0.5;
        settings.positionJitter = 1.0;
        settings.pitchJitter = 12.0;
        settings.reverse = 0.5;
        settings.sizeVariation = 1.0;
        settings.overlapGain = 0.1f;
        GrainCloud cloud (view, settings, 7, 8);
        cloud.setBounds (0, view.frameCount);
        cloud.start();
        std::vector<float> left (512), right (512);
        std::int64_t mostGrains = 0;
        double energy = 0.0;

        CallWatch watch;
        for (int block = 0; block < 40; ++block)
        {
            const int n = block % 3 == 0 ? 512 : 37 + block;
            cloud.render (n, left.data(), right.data());
            mostGrains = std::max (mostGrains, cloud.activeGrainCount());
            for (int i = 0; i < n; ++i)
                energy += static_cast<double> (left[static_cast<std::size_t> (i)]) * left[static_cast<std::size_t> (i)];
        }
        const auto counts = watch.counted();

        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ (counts[i], 0) << kCounterNames[i] << " on the audio thread";
        EXPECT_GE (mostGrains, 20);
        EXPECT_GT (energy, 1.0);
    }
}

TEST (AudioThreadProof, EffectsGlidingAndAtRestProcessWithoutAllocationLockOrThrow)
{
    SKIP_WITHOUT_WATCH();

    // Each effect plays loud blocks, takes new settings and glides through them sample by
    // sample, then comes to rest, where its block-wise paths run (stages a chunk at a time,
    // smoother steps left out, the silence counted once per block), and finally hears
    // silence. Block sizes vary so that chunks and line ends fall everywhere: the layers
    // write chunks that wrap their ring, and the reverb's runs read across its rings' ends.
    constexpr double kRate = 48000.0;
    DiffusionSettings diffusion;
    diffusion.on = true;
    Diffuser diffuser (diffusion, kRate);
    FdnReverb reverb (ReverbSettings { true, 0.5, 2.0, 0.4 }, kRate);
    LayerSettings layerSettings;
    layerSettings.layersOn = true;
    for (auto& layer : layerSettings.layers)
        layer.on = true;
    LayerShifter layers (layerSettings, kRate);
    DriveChorusSettings driveChorus;
    driveChorus.driveAmount = 18.0;
    driveChorus.driveMix = 0.5;
    driveChorus.chorusMix = 0.5;
    driveChorus.chorusVoices = 6;
    DriveChorus chorus (driveChorus, kRate);

    std::vector<float> left (1024), right (1024);
    double energy = 0.0;
    std::uint32_t noise = 1u;
    const auto playFor = [&] (double seconds, bool loud)
    {
        for (std::int64_t done = 0, block = 0; done < static_cast<std::int64_t> (seconds * kRate); ++block)
        {
            const int n = block % 4 == 0 ? 1024 : static_cast<int> (1 + (block * 37) % 300);
            for (int i = 0; i < n; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const float x = loud ? static_cast<float> (noise >> 8) / 16777216.0f - 0.5f : 0.0f;
                left[static_cast<std::size_t> (i)] = x;
                right[static_cast<std::size_t> (i)] = -x;
            }
            layers.process (left.data(), right.data(), n);
            chorus.process (left.data(), right.data(), n);
            diffuser.process (left.data(), right.data(), n);
            reverb.process (left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
                energy += static_cast<double> (left[static_cast<std::size_t> (i)]) * left[static_cast<std::size_t> (i)];
            done += n;
        }
    };

    CallWatch watch;
    playFor (1.0, true);
    diffusion.amount = 0.9;
    diffusion.size = 0.1;
    diffuser.update (diffusion);
    reverb.update (true, 0.9, 6.0, 0.7);
    layerSettings.layers[1].level = 0.1f;
    layerSettings.layers[2].width = -0.5f;
    layers.update (layerSettings);
    driveChorus.chorusRate = 3.0;
    driveChorus.chorusVoices = 3;
    chorus.update (driveChorus);
    playFor (2.0, true);
    playFor (1.0, false);
    const auto counts = watch.counted();

    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ (counts[i], 0) << kCounterNames[i] << " on the audio thread";
    EXPECT_GT (energy, 1.0);
    EXPECT_TRUE (reverb.isRinging()) << "a 6 s reverb still rings after 1 s of silence";
}

TEST (AudioThreadProof, AVoiceThroughItsBlockWisePathsRendersWithoutAllocationLockOrThrow)
{
    SKIP_WITHOUT_WATCH();

    // One voice takes its block-wise stages through the states each has a path for: the
    // note envelope in attack, in a held sustain and in release; the level gliding and at
    // rest; the mode crossfade at rest and moving each way; the filter swept by its
    // envelope, under an LFO, fading out to the dry signal and at rest. Block sizes vary so
    // that every stage starts and ends within blocks.
    constexpr double kRate = 48000.0;
    auto source = makeTourSource (kRate);
    const SourceLength length { source->frameCount(), kRate };

    GlobalParameters swept;
    swept.filterType = FilterType::bandPass;
    swept.filterResonance = 0.5;
    swept.filterEnvelope = 3.0;
    swept.noteSustain = 0.6;
    swept.noteDecay = 0.05;
    RegionParameters loop;
    loop.playbackMode = PlaybackMode::loop;
    auto grains = loop;
    grains.playbackMode = PlaybackMode::grain;
    grains.lfo1Target = 6.0;
    grains.lfo1Depth = 0.4;
    grains.lfo1Rate = 4.0;
    auto filterOff = swept;
    filterOff.filterType = FilterType::off;
    filterOff.filterEnvelope = 0.0;
    auto quieter = loop;
    quieter.regionLevel = 0.3;

    // Every settings object is built before the watch, each with a note envelope as the
    // engine gives a note voice.
    const auto settingsOf = [&] (const GlobalParameters& global, const RegionParameters& region) {
        auto settings = buildRenderSettings (referencesounds::soundOf (global, { region }), PerformanceState {}, length);
        settings.regions[0].attackOverrideSamples = 480;
        settings.regions[0].releaseOverrideSamples = 4800;
        return settings;
    };
    const std::vector<RenderSettings> phases { settingsOf (swept, loop), settingsOf (swept, grains),
                                               settingsOf (filterOff, grains), settingsOf (filterOff, quieter) };
    GrainVoice voice (SourceView::of (*source), phases[0], 0, 0, nullptr, 1.0f / 960.0f, kRate, 0);
    std::vector<float> scratch (GrainVoice::kScratchPlanes * 512), left (512), right (512);
    double energy = 0.0;
    bool crossfadeMoved = false;
    std::int64_t block = 0;
    const auto playFor = [&] (std::int64_t samples, bool playing) {
        for (std::int64_t done = 0; done < samples; ++block)
        {
            const int n = block % 5 == 0 ? 512 : static_cast<int> (1 + (block * 53) % 200);
            std::fill (left.begin(), left.end(), 0.0f);
            voice.updateBlock (playing, false, false, {});
            voice.render (n, left.data(), right.data(), scratch.data(), 512);
            for (int i = 0; i < n; ++i)
                energy += static_cast<double> (left[static_cast<std::size_t> (i)]) * left[static_cast<std::size_t> (i)];
            const float position = voice.modeCrossfadePosition();
            crossfadeMoved = crossfadeMoved || (position > 0.0f && position < 1.0f);
            done += n;
        }
    };

    CallWatch watch;
    playFor (24000, true);
    for (std::size_t phase = 1; phase < phases.size(); ++phase)
    {
        voice.retarget (phases[phase].regions[0], phases[phase]);
        playFor (24000, true);
    }
    playFor (9600, false);
    const auto counts = watch.counted();

    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ (counts[i], 0) << kCounterNames[i] << " on the audio thread";
    EXPECT_GT (energy, 1.0);
    EXPECT_TRUE (crossfadeMoved);
    EXPECT_FALSE (voice.isActive()) << "the release ended";
}

} // namespace
} // namespace quillmere
