// Waiting in tests for what happens on another thread or through the message loop. A test never
// sleeps a fixed time and then asserts: it waits for the condition it needs. The limit is
// generous for a slow, shared machine and only keeps a broken build from hanging; nothing here
// is timed. Use as ASSERT_TRUE (pumpUntil (...)) << "what never happened".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#if __has_include(<juce_events/juce_events.h>)
    #include <juce_events/juce_events.h>
#endif

namespace quillmere::test
{

inline constexpr std::chrono::milliseconds kWaitLimit { 30'000 };

// Checks the condition, and runs `between` while it is false, until it holds or the limit
// passes; the failure says how long it waited.
template <typename Between>
::testing::AssertionResult waitWith (const std::function<bool()>& condition, Between&& between,
                                     std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return ::testing::AssertionFailure() << "the condition still did not hold after " << limit.count() << " ms";
        between();
    }
    return ::testing::AssertionSuccess();
}

// For a thread that has no message loop to run: polls every 5 ms.
inline ::testing::AssertionResult waitUntil (const std::function<bool()>& condition,
                                             std::chrono::milliseconds limit = kWaitLimit)
{
    return waitWith (condition, [] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); }, limit);
}

#if __has_include(<juce_events/juce_events.h>)
// For the message thread of a JUCE test: runs the message loop (timers, posted calls, change
// messages) between the checks. The test program needs JUCE_MODAL_LOOPS_PERMITTED=1.
inline ::testing::AssertionResult pumpUntil (const std::function<bool()>& condition,
                                             std::chrono::milliseconds limit = kWaitLimit)
{
    return waitWith (condition, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }, limit);
}

// Until every message posted before this call has been delivered (the queue is first in,
// first out): for a call the code under test posts, when what it does cannot be seen.
inline ::testing::AssertionResult pumpPostedMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; });
}

// Runs the message loop for a fixed time. Only before checking that something does NOT
// happen, after the wanted thing has been waited for: a slow machine then makes the check
// weaker, never red.
inline void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
#endif

} // namespace quillmere::test
