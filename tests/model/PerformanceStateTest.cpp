// Touches, latches and what drives each slot, as scenarios of touch steps with the
// expected position of every slot after each step.
#include "model/PerformanceState.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace quillmere
{
namespace
{

using Position = std::optional<PerformanceTouch>;
// An unset position: the slot has neither a touch driving it nor a latch holding it.
const Position none = std::nullopt;

// Builds a touch position from x and y, for a step's input and for the positions a step expects.
PerformanceTouch at (double x, double y)
{
    return { x, y };
}

// Each operation becomes exactly one call on the state in perform, so a scenario reads as the
// sequence of calls a user's fingers would make.
enum class Op
{
    down,
    move,
    up,          // clearLatch false: a drag that ends
    upClearing,  // clearLatch true: a tap
    // releaseAll ends every touch at once; momentary and latch switch the trigger mode in the
    // middle of a scenario instead of touching.
    releaseAll,
    momentary,
    latch,
};

// One call on the state, with its arguments and what the state must report afterwards. Members
// that an operation does not read are left at zero or the empty touch.
struct Step
{
    Op op;
    // The touch identifier; releaseAll and the two mode switches ignore it.
    int id;
    // Read only by down: move and up act on the slot the touch went down on.
    int slot;
    // Read only by down and move; for the other operations it is the empty touch `_`.
    PerformanceTouch position;
    std::array<Position, 4> expected; // touchFor of slots 0..3 after the step
    // Expected isActive after the step; in every step here it is true exactly when some entry of
    // expected is set.
    bool active;
};

struct Scenario
{
    // Shown in the failure trace together with the step index.
    const char* name;
    // Set before the first step, so a scenario that starts in latch mode has every one of its
    // touches eligible to start a latch.
    TriggerMode mode;
    std::vector<Step> steps;
};

// Applies one step to the state. A move carries no slot, because a touch keeps the slot it went
// down on.
void perform (PerformanceState& state, const Step& step)
{
    switch (step.op)
    {
        case Op::down: state.touchDown (step.id, step.slot, step.position); break;
        case Op::move: state.touchMove (step.id, step.position); break;
        // Passing false keeps a latch that this touch is holding, so the slot stays at the
        // position where the touch let go.
        case Op::up: state.touchUp (step.id, false); break;
        case Op::upClearing: state.touchUp (step.id, true); break;
        case Op::releaseAll: state.releaseAll(); break;
        case Op::momentary: state.setTriggerMode (TriggerMode::momentary); break;
        case Op::latch: state.setTriggerMode (TriggerMode::latch); break;
    }
}

// Each scenario runs on a fresh state, and after every step all slots and isActive are compared,
// not only the slot being touched.
TEST (PerformanceState, TouchScenarios)
{
    const auto M = TriggerMode::momentary;
    const auto L = TriggerMode::latch;
    // The empty touch for steps whose position is not read.
    const PerformanceTouch _ {};

    // The rules the scenarios fix: in latch mode a slot keeps its last position after release; a
    // tap ends a latch only when it comes from a later touch, not from the touch that started it;
    // of several touches on one slot, the newest drives it and the last to leave decides;
    // switching to momentary drops every latch but keeps touches that are still down; a touch
    // already down when latch mode is switched on starts no latch.
    const Scenario scenarios[] = {
        { "momentary touch ends with its release", M, {
            { Op::down, 0, 0, at (0.1, 0.2), { at (0.1, 0.2), none, none, none }, true },
            { Op::move, 0, 0, at (0.3, 0.4), { at (0.3, 0.4), none, none, none }, true },
            { Op::up, 0, 0, _, { none, none, none, none }, false } } },

        { "slots outside 0..3 are ignored", M, {
            { Op::down, 0, 4, at (0.1, 0.2), { none, none, none, none }, false },
            { Op::down, 0, -1, at (0.1, 0.2), { none, none, none, none }, false } } },

        { "a latch stays where the touch let go", L, {
            { Op::down, 0, 1, at (0.2, 0.3), { none, at (0.2, 0.3), none, none }, true },
            { Op::move, 0, 0, at (0.6, 0.7), { none, at (0.6, 0.7), none, none }, true },
            { Op::up, 0, 0, _, { none, at (0.6, 0.7), none, none }, true } } },

        { "the touch that started a latch keeps it even when tapping", L, {
            { Op::down, 0, 1, at (0.2, 0.3), { none, at (0.2, 0.3), none, none }, true },
            { Op::upClearing, 0, 0, _, { none, at (0.2, 0.3), none, none }, true } } },

        { "a tap on a latched slot ends the latch", L, {
            { Op::down, 0, 1, at (0.2, 0.3), { none, at (0.2, 0.3), none, none }, true },
            { Op::up, 0, 0, _, { none, at (0.2, 0.3), none, none }, true },
            { Op::down, 5, 1, at (0.8, 0.9), { none, at (0.8, 0.9), none, none }, true },
            { Op::upClearing, 5, 0, _, { none, none, none, none }, false } } },

        { "a drag on a latched slot moves the latch", L, {
            { Op::down, 0, 1, at (0.2, 0.3), { none, at (0.2, 0.3), none, none }, true },
            { Op::up, 0, 0, _, { none, at (0.2, 0.3), none, none }, true },
            { Op::down, 5, 1, at (0.8, 0.9), { none, at (0.8, 0.9), none, none }, true },
            { Op::move, 5, 0, at (0.4, 0.5), { none, at (0.4, 0.5), none, none }, true },
            { Op::up, 5, 0, _, { none, at (0.4, 0.5), none, none }, true } } },

        { "two touches on a slot: the last to leave decides (drag)", L, {
            { Op::down, 1, 2, at (0.1, 0.1), { none, none, at (0.1, 0.1), none }, true },
            { Op::down, 2, 2, at (0.9, 0.9), { none, none, at (0.9, 0.9), none }, true },
            { Op::move, 1, 0, at (0.3, 0.3), { none, none, at (0.9, 0.9), none }, true },
            { Op::up, 1, 0, _, { none, none, at (0.9, 0.9), none }, true },
            { Op::move, 2, 0, at (0.7, 0.6), { none, none, at (0.7, 0.6), none }, true },
            { Op::up, 2, 0, _, { none, none, at (0.7, 0.6), none }, true } } },

        { "two touches on a slot: the last to leave decides (tap)", L, {
            { Op::down, 1, 2, at (0.1, 0.1), { none, none, at (0.1, 0.1), none }, true },
            { Op::down, 2, 2, at (0.9, 0.9), { none, none, at (0.9, 0.9), none }, true },
            { Op::upClearing, 1, 0, _, { none, none, at (0.9, 0.9), none }, true },
            { Op::upClearing, 2, 0, _, { none, none, none, none }, false } } },

        { "the newest touch on a slot drives it", M, {
            { Op::down, 1, 3, at (0.1, 0.1), { none, none, none, at (0.1, 0.1) }, true },
            { Op::down, 2, 3, at (0.5, 0.5), { none, none, none, at (0.5, 0.5) }, true },
            { Op::move, 1, 0, at (0.2, 0.2), { none, none, none, at (0.5, 0.5) }, true },
            { Op::up, 2, 0, _, { none, none, none, at (0.2, 0.2) }, true } } },

        { "an id already down only moves, keeping its slot", M, {
            { Op::down, 0, 1, at (0.1, 0.1), { none, at (0.1, 0.1), none, none }, true },
            { Op::down, 0, 2, at (0.4, 0.4), { none, at (0.4, 0.4), none, none }, true } } },

        { "momentary clears every latch", L, {
            { Op::down, 0, 0, at (0.1, 0.1), { at (0.1, 0.1), none, none, none }, true },
            { Op::up, 0, 0, _, { at (0.1, 0.1), none, none, none }, true },
            { Op::down, 1, 2, at (0.2, 0.2), { at (0.1, 0.1), none, at (0.2, 0.2), none }, true },
            { Op::up, 1, 0, _, { at (0.1, 0.1), none, at (0.2, 0.2), none }, true },
            { Op::down, 2, 2, at (0.5, 0.5), { at (0.1, 0.1), none, at (0.5, 0.5), none }, true },
            { Op::momentary, 0, 0, _, { none, none, at (0.5, 0.5), none }, true },
            { Op::up, 2, 0, _, { none, none, none, none }, false } } },

        { "touches down when latch is switched on started no latch", M, {
            { Op::down, 0, 1, at (0.3, 0.3), { none, at (0.3, 0.3), none, none }, true },
            { Op::latch, 0, 0, _, { none, at (0.3, 0.3), none, none }, true },
            { Op::up, 0, 0, _, { none, none, none, none }, false },
            { Op::down, 1, 1, at (0.6, 0.6), { none, at (0.6, 0.6), none, none }, true },
            { Op::up, 1, 0, _, { none, at (0.6, 0.6), none, none }, true } } },

        { "release all keeps latches at the last touch's position", L, {
            { Op::down, 1, 0, at (0.1, 0.1), { at (0.1, 0.1), none, none, none }, true },
            { Op::down, 2, 0, at (0.2, 0.2), { at (0.2, 0.2), none, none, none }, true },
            { Op::down, 3, 3, at (0.3, 0.3), { at (0.2, 0.2), none, none, at (0.3, 0.3) }, true },
            { Op::move, 3, 0, at (0.4, 0.4), { at (0.2, 0.2), none, none, at (0.4, 0.4) }, true },
            { Op::releaseAll, 0, 0, _, { at (0.2, 0.2), none, none, at (0.4, 0.4) }, true } } },

        { "release all in momentary mode silences everything", M, {
            { Op::down, 1, 0, at (0.1, 0.1), { at (0.1, 0.1), none, none, none }, true },
            { Op::down, 2, 1, at (0.2, 0.2), { at (0.1, 0.1), at (0.2, 0.2), none, none }, true },
            { Op::releaseAll, 0, 0, _, { none, none, none, none }, false } } },

        { "unknown ids do nothing", L, {
            { Op::down, 0, 1, at (0.2, 0.3), { none, at (0.2, 0.3), none, none }, true },
            { Op::move, 9, 0, at (0.9, 0.9), { none, at (0.2, 0.3), none, none }, true },
            { Op::upClearing, 9, 0, _, { none, at (0.2, 0.3), none, none }, true } } },
    };

    // A new PerformanceState for each scenario, so no touch or latch carries over from the one
    // before.
    for (const auto& scenario : scenarios)
    {
        PerformanceState state;
        // The mode is set before any touch goes down; in the last-but-one scenario the state
        // starts in momentary mode and latch mode is switched on while a touch is already down.
        state.setTriggerMode (scenario.mode);

        for (std::size_t i = 0; i < scenario.steps.size(); ++i)
        {
            // On a failure this names the scenario and the step index, e.g. "a tap on a latched
            // slot ends the latch, step 3".
            SCOPED_TRACE (testing::Message() << scenario.name << ", step " << i);
            const auto& step = scenario.steps[i];
            perform (state, step);

            // expected holds four positions, one for each slot 0 to 3, and this loop indexes it
            // with every slot up to kRegionSlotCount.
            for (int slot = 0; slot < kRegionSlotCount; ++slot)
                EXPECT_EQ (state.touchFor (slot), step.expected[static_cast<std::size_t> (slot)]) << "slot " << slot;

            EXPECT_EQ (state.isActive(), step.active);
        }
    }
}

// Fills the state to kMaxTouches, then checks that a touch beyond that and calls with an unknown
// id leave the state exactly as it was.
TEST (PerformanceState, SeventeenthTouchAndUnknownIdsChangeNothing)
{
    PerformanceState state;
    state.setTriggerMode (TriggerMode::latch);

    // Touches are spread over slots by id % 4, e.g. id 4 goes to slot 0 at x 0.04. In latch mode
    // ids 0 to 3 are each the first touch on their slot.
    for (int id = 0; id < kMaxTouches; ++id)
        state.touchDown (id, id % 4, at (0.01 * id, 0.5));

    ASSERT_EQ (state.touchCount, kMaxTouches);
    // A copy of the whole full state, so each check after this compares every member through
    // operator==.
    const auto full = state;

    // The state is full, so this down is dropped: no touch is added and no slot moves.
    state.touchDown (100, 0, at (0.9, 0.9));
    EXPECT_EQ (state, full);

    state.touchMove (100, at (0.9, 0.9));
    EXPECT_EQ (state, full);

    // An id that is not down gives no touch back, even with clearLatch true.
    EXPECT_FALSE (state.touchUp (100, true).has_value());
    EXPECT_EQ (state, full);

    // Removing keeps the others in order, and returns the removed touch.
    const auto removed = state.touchUp (4, false);
    ASSERT_TRUE (removed.has_value());
    EXPECT_EQ (removed->id, 4);
    EXPECT_EQ (removed->slot, 0);
    EXPECT_FALSE (removed->startedLatch);
    // The count drops by one for each touch removed.
    EXPECT_EQ (state.touchCount, kMaxTouches - 1);

    // Later touches shift down in order: index 4 now holds id 5, index 5 holds id 6, and so on,
    // rather than the last touch moving into the gap.
    for (int i = 0; i < state.touchCount; ++i)
        EXPECT_EQ (state.touches[static_cast<std::size_t> (i)].id, i < 4 ? i : i + 1);

    // Id 0 was the first down on slot 0 in latch mode, so it started that slot's latch; id 4,
    // which came later on the same slot, did not.
    EXPECT_TRUE (state.touchUp (0, false)->startedLatch);
}

// A default state starts with the default mapping of each playback mode, in momentary mode, with
// motion stopped and no touches.
TEST (PerformanceState, ConstructionSanitisesMappingsAndKeepsTheMode)
{
    const PerformanceState plain;
    EXPECT_EQ (plain.grainMapping, defaultMapping (PlaybackMode::grain));
    EXPECT_EQ (plain.loopMapping, defaultMapping (PlaybackMode::loop));
    EXPECT_EQ (plain.triggerMode, TriggerMode::momentary);
    EXPECT_FALSE (plain.motionPlaying);
    EXPECT_EQ (plain.touchCount, 0);
    EXPECT_FALSE (plain.isActive());

    // Mappings the constructor does not keep as given: the grain mapping has speed on x, and the
    // loop mapping has transpose on both axes.
    const PerformanceMapping grain { defaultAxis (SynthesisParameter::speed), defaultAxis (SynthesisParameter::grainPosition) };
    const PerformanceMapping loop { defaultAxis (SynthesisParameter::transpose), defaultAxis (SynthesisParameter::transpose) };
    const PerformanceState state (grain, loop, TriggerMode::latch);

    // The constructor runs each mapping through sanitiseMappings with its playback mode; for these
    // inputs that puts grainSize on the grain x axis and regionLevel on the loop y axis.
    EXPECT_EQ (state.grainMapping, sanitiseMappings (grain, PlaybackMode::grain));
    EXPECT_EQ (state.grainMapping.x.parameter, SynthesisParameter::grainSize);
    EXPECT_EQ (state.loopMapping.y.parameter, SynthesisParameter::regionLevel);
    // The trigger mode is kept as passed, and latch mode alone makes nothing active while no touch
    // is down.
    EXPECT_EQ (state.triggerMode, TriggerMode::latch);
    EXPECT_FALSE (state.isActive());
}

} // namespace
} // namespace quillmere
