// The choice enums name the catalog's choices in their order, and every stored value of a
// choice reads as its own choice.
#include "model/ParameterChoices.h"
#include "model/ParameterCatalog.h"
#include "model/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmere
{
namespace
{

using P = SynthesisParameter;

// One choice parameter with its reader (as an index) and one enumerator's expected text.
struct Case
{
    P parameter;
    // The reader returns an int so that cases over different enum types can share one table and
    // one function-pointer type.
    int (*read) (double);
    int enumerator;
    const char* text;
};

// Turns a typed reader such as scanModeOf into the shared int(double) form. Each instantiation is
// a plain function, so its address can sit in a constant table.
template <typename Choice, Choice (*reader) (double) noexcept>
int indexOf (double stored)
{
    return static_cast<int> (reader (stored));
}

// Each row pairs a parameter with one enumerator and the text the catalog must list at that
// enumerator's index. LFO 1 and LFO 2 rows use the same reader, so both parameters must list the
// same choices in the same order.
const Case kCases[] = {
    { P::scanMode, indexOf<ScanMode, scanModeOf>, static_cast<int> (ScanMode::off), "Off" },
    { P::scanMode, indexOf<ScanMode, scanModeOf>, static_cast<int> (ScanMode::pingPong), "Ping-pong" },
    { P::scanMode, indexOf<ScanMode, scanModeOf>, static_cast<int> (ScanMode::oneShot), "One-shot" },
    { P::lfo1Target, indexOf<LfoTarget, lfoTargetOf>, static_cast<int> (LfoTarget::pitch), "Pitch" },
    { P::lfo2Target, indexOf<LfoTarget, lfoTargetOf>, static_cast<int> (LfoTarget::cutoff), "Cutoff" },
    { P::lfo1Target, indexOf<LfoTarget, lfoTargetOf>, static_cast<int> (LfoTarget::level), "Level" },
    { P::lfo2Target, indexOf<LfoTarget, lfoTargetOf>, static_cast<int> (LfoTarget::grainAttack), "Grain attack" },
    { P::lfo1Shape, indexOf<LfoShape, lfoShapeOf>, static_cast<int> (LfoShape::square), "Square" },
    { P::lfo2Shape, indexOf<LfoShape, lfoShapeOf>, static_cast<int> (LfoShape::smoothRandom), "Smooth random" },
    { P::overlapMode, indexOf<SizeRateLink, sizeRateLinkOf>, static_cast<int> (SizeRateLink::rateFollowsSize),
      "Size \u2192 Rate" },
    { P::overlapMode, indexOf<SizeRateLink, sizeRateLinkOf>, static_cast<int> (SizeRateLink::sizeFollowsRate),
      "Rate \u2192 Size" },
    { P::pitchBehavior, indexOf<PitchBehaviour, pitchBehaviourOf>, static_cast<int> (PitchBehaviour::melodic),
      "Melodic" },
    { P::pitchBehavior, indexOf<PitchBehaviour, pitchBehaviourOf>, static_cast<int> (PitchBehaviour::motif), "Motif" },
    { P::grainPitchMode, indexOf<PitchScale, pitchScaleOf>, static_cast<int> (PitchScale::pentatonic), "Pentatonic" },
    { P::grainPitchMode, indexOf<PitchScale, pitchScaleOf>, static_cast<int> (PitchScale::custom), "Custom" },
};

TEST (ParameterChoices, EnumeratorsNameTheCatalogsChoicesInOrder)
{
    for (const auto& c : kCases)
    {
        const auto texts = choicesFor (c.parameter);
        // ASSERT rather than EXPECT, so an enumerator past the end of the list (for example 4
        // against three entries) stops the test before the next line indexes out of bounds.
        ASSERT_LT (c.enumerator, static_cast<int> (texts.size())) << parameterKey (c.parameter);
        EXPECT_EQ (texts[static_cast<std::size_t> (c.enumerator)], c.text) << parameterKey (c.parameter);
    }
}

TEST (ParameterChoices, EveryStoredValueReadsAsItsOwnChoiceAndNothingElseReadsPastThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& c : kCases)
    {
        const auto range = parameterRange (c.parameter);
        const auto count = static_cast<int> (choicesFor (c.parameter).size());
        // The range must run from 0 to count - 1, so the whole stored values 0 to count - 1 are
        // exactly the choices. For example, three choices give a range of 0 to 2.
        ASSERT_EQ (range.min, 0.0) << parameterKey (c.parameter);
        ASSERT_EQ (range.max, static_cast<double> (count - 1)) << parameterKey (c.parameter);

        for (int stored = 0; stored < count; ++stored)
        {
            const auto value = static_cast<double> (stored);
            EXPECT_EQ (c.read (value), stored) << parameterKey (c.parameter);
            // Constraining a whole in-range value must not change which choice it reads as.
            EXPECT_EQ (c.read (constrainValue (c.parameter, value)), stored) << parameterKey (c.parameter);
            // A value that was not constrained reads as its integer part.
            EXPECT_EQ (c.read (value + 0.7), stored) << parameterKey (c.parameter);
        }
        // Each value below zero, at or past count, infinite or NaN reads as index 0, the first
        // enumerator. So count itself, one past the last stored value, reads as 0 and not as the
        // last choice.
        for (const double outside : { -1.0, -0.5, static_cast<double> (count), 1.0e300, infinity, -infinity, nan })
            EXPECT_EQ (c.read (outside), 0) << parameterKey (c.parameter) << " " << outside;
    }
}

} // namespace
} // namespace quillmere
