// What the session tests share: a bare processor with the 97 host parameters, an engine host,
// a session whose machinery the tests can drive, and helpers for messages, gates and the log.
#pragma once

#include "BareProcessor.h"
#include "WaitFor.h"

#include "plugin/platform/AppFolders.h"
#include "plugin/platform/DiagnosticLog.h"
#include "plugin/session/Session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::plugin::testing
{

// Points the data folder, the instance-source folder and the log into the build tree and
// switches the log on. Called from a static initialiser, before anything reads them.
inline bool prepareSessionEnvironment (const char* programName)
{
    const auto root = std::filesystem::path (QUILLMERE_TEST_BINARY_DIR) / "scratch" / programName;
    std::filesystem::create_directories (root);
    ::setenv ("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv ("QUILLMERE_INSTANCE_CACHE", (root / "instance-sources").c_str(), 1);
    ::setenv ("QUILLMERE_LOG", "1", 1);
    return true;
}


// The session with its machinery opened up to the tests.
class TestSession final : public Session
{
public:
    using Session::Session;

    using Session::beginLoad;
    using Session::failJob;
    using Session::finishJob;
    using Session::postJob;
    using Session::publishResult;
    using Session::takeJobToken;
    using Session::timerCallback;

    // Whether destruction has asked the worker to stop. It reads the members directly, so a
    // job may call it while the session is being destroyed.
    std::function<bool()> stopProbe()
    {
        return [mutex = &queueMutex, flag = &stopping] {
            const std::scoped_lock lock (*mutex);
            return *flag;
        };
    }
};

// Counts change messages delivered on the message thread.
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Records which host parameters the host is told about.
struct NotificationRecorder final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const std::scoped_lock lock (mutex);
        indices.push_back (index);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<int> take()
    {
        const std::scoped_lock lock (mutex);
        return std::exchange (indices, {});
    }

    std::mutex mutex;
    std::vector<int> indices;
};

// A one-way signal between threads.
class Gate
{
public:
    // Notifies under the lock: the waiter may destroy the gate as soon as it wakes.
    void open()
    {
        const std::scoped_lock lock (mutex);
        isOpen = true;
        condition.notify_all();
    }

    void wait()
    {
        std::unique_lock lock (mutex);
        condition.wait (lock, [this] { return isOpen; });
    }

    bool opened()
    {
        const std::scoped_lock lock (mutex);
        return isOpen;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool isOpen = false;
};

struct SessionFixture : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    std::unique_ptr<TestSession> session = std::make_unique<TestSession> (engineHost, parameters,
                                                                          instanceSourceDirectory());
    ChangeCounter changes;

    SessionFixture() { session->addChangeListener (&changes); }

    ~SessionFixture() override
    {
        if (session != nullptr)
            session->removeChangeListener (&changes);
    }

    // Delivers pending change messages (and timer ticks) for a while.
    static void pumpMessages (int milliseconds = 60)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Pumps until at least one change message arrived, then a little longer so that a second
    // one would be seen too.
    void pumpUntilChanged()
    {
        EXPECT_TRUE (quillmere::test::pumpUntil ([this] { return changes.count > 0; })) << "no change message came";
        pumpMessages();
    }

    // Delivers every message posted so far, change messages included: before counting anew.
    static void drainMessages() { ASSERT_TRUE (quillmere::test::pumpPostedMessages()); }

    // Returns once every job queued so far has ended: a load clears busy before its last
    // log line and change message.
    void drainWorker()
    {
        Gate drained;
        session->postJob (0, [&drained] { drained.open(); });
        drained.wait();
    }

    static int hostIndexOf (SynthesisParameter p)
    {
        for (const auto& row : hostParameterTable())
            if (row.kind == kHostKindParameter && row.parameter == p)
                return row.hostIndex;
        ADD_FAILURE() << "no host row";
        return 0;
    }

    // Moves a float host parameter to a plain value the way host automation does.
    void setHostValue (SynthesisParameter p, float plain)
    {
        auto* object = parameters.parameter (hostIndexOf (p));
        object->setValueNotifyingHost (object->convertTo0to1 (plain));
    }

    float hostValue (SynthesisParameter p) const
    {
        return parameters.plainValue (hostIndexOf (p));
    }

    // Rows whose host value and project value are not the same value.
    std::vector<std::string> hostRowsDifferingFromProject() const
    {
        const auto sound = session->snapshot().project.snapshot();
        std::vector<std::string> differing;
        for (const auto& row : hostParameterTable())
            if (! nearlyEqual (parameters.plainValue (row.hostIndex), hostParameterValue (sound, row)))
                differing.emplace_back (row.id);
        return differing;
    }
};

inline GrainRegion regionInSlot (int slot)
{
    return GrainRegion (Uuid::random(), slot, 0.0, 1.0, true, false, RegionParameters {});
}

// A sine of one channel at its own rate.
inline std::shared_ptr<AudioSampleData> makeTone (double sampleRate, int frames)
{
    auto audio = std::make_shared<AudioSampleData>();
    audio->name = "tone";
    audio->sampleRate = sampleRate;
    audio->channels.assign (1, std::vector<float> (static_cast<std::size_t> (frames)));
    for (int i = 0; i < frames; ++i)
        audio->channels[0][static_cast<std::size_t> (i)] = 0.5f * static_cast<float> (std::sin (0.05 * i));
    return audio;
}

// A status text as the log keeps it: without the isolate marks (U+2066 to U+2069) that the
// session sets around names for the window. Only for texts whose names hold no marks of their own.
inline std::string withoutIsolateMarks (std::string text)
{
    for (const auto* mark : { "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9" })
        for (auto at = text.find (mark); at != std::string::npos; at = text.find (mark))
            text.erase (at, 3);
    return text;
}

// The lines of this program's diagnostics log that contain the text.
inline int logLinesContaining (const std::string& text)
{
    const auto file = diagnosticLogFile (UserEnvironment::ofProcess());
    if (! file)
        return 0;

    std::ifstream in (*file);
    int count = 0;
    for (std::string line; std::getline (in, line);)
        if (line.find (text) != std::string::npos)
            ++count;
    return count;
}

} // namespace quillmere::plugin::testing
