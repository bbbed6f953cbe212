// The FX page's ON chips: each click flips its host switch from the switch's own value inside
// one gesture, and the dots and ON states follow once the project has caught up.
#include "EditorFixture.h"

namespace quillmere::plugin::test
{
namespace
{

int hostIndexOf (std::string_view id)
{
    for (const auto& row : hostParameterTable())
        if (row.id == id)
            return row.hostIndex;
    return -1;
}

void click (Chip& chip)
{
    const Mouse m { { chip.getWidth() / 2.0f, chip.getHeight() / 2.0f }, kLeft };
    chip.mouseDown (mouseEvent (chip, m));
    chip.mouseUp (mouseEvent (chip, m));
}

// Each case clicks the chip twice with no message-loop pump in between, so the project mirror
// still holds the old value on the second click; the switch only returns to where it started
// because each click reads the host switch itself. Pages outside the controls' range are in the
// table too: effect pages 9 and -1 are expected to act on reverb, layer page 7 on layerShimmer and
// layer page -2 on layerMain.
TEST (EditorEffectControls, TwoClicksBeforeTheProjectCatchesUpLeaveTheSwitchAsItWas)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    e.soundPageChanged (3); // FX

    struct Case
    {
        bool layer;   // the layer chip, else the effect chip
        int page;
        const char* hostSwitch;
    };
    const Case cases[] {
        { false, 0, "layers" },    { false, 1, "drive" },    { false, 2, "chorus" },    { false, 3, "diffusion" },
        { false, 4, "delay" },     { false, 5, "reverb" },   { false, 9, "reverb" },    { false, -1, "reverb" },
        { true, 0, "layerMain" },  { true, 1, "layerAir" },  { true, 2, "layerBody" },  { true, 3, "layerShimmer" },
        { true, 7, "layerShimmer" }, { true, -2, "layerMain" },
    };
    for (const auto& c : cases)
    {
        // Resolved by switch id through the string overload above; -1 means no table row carries
        // that id, and the assertion stops the test before the null-prone lookup.
        const auto index = hostIndexOf (c.hostSwitch);
        ASSERT_GE (index, 0) << c.hostSwitch;
        auto* hostSwitch = harness.processor->hostParameters().parameter (index);
        (c.layer ? e.pages.layerPage : e.pages.effectPage) = c.page;
        auto& chip = c.layer ? e.layerOnChip : e.effectOnChip;
        // A switch counts as on from a normalised value of 0.5 up.
        const bool before = hostSwitch->getValue() >= 0.5f;

        // Made fresh for each case so its vectors hold only this case's two clicks; its destructor
        // removes the listeners at the end of the iteration.
        GestureCounter gestures (*harness.processor);
        click (chip);
        EXPECT_EQ (hostSwitch->getValue() >= 0.5f, ! before) << c.hostSwitch;
        click (chip);
        EXPECT_EQ (hostSwitch->getValue() >= 0.5f, before) << c.hostSwitch;
        // Each click is its own gesture on the switch's index: one begin, one value change and one
        // end, so two clicks give two of each.
        EXPECT_EQ (gestures.begun, (std::vector<int> { index, index })) << c.hostSwitch;
        EXPECT_EQ (gestures.ended, (std::vector<int> { index, index })) << c.hostSwitch;
        EXPECT_EQ (gestures.changed, (std::vector<int> { index, index })) << c.hostSwitch;
        // Lets the Session pull the new host values into the project before the next case reads
        // its switch.
        harness.settleHostWrites();
    }
}

TEST (EditorEffectControls, TheDotAndOnStateFollowOneRefreshLater)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    e.soundPageChanged (3);
    e.effectControl.onChange (5); // REVERB shown
    ASSERT_EQ (e.pages.effectPage, 5);
    const bool reverbWasOn = e.mirror.project.global.reverbOn;
    const bool delayWasOn = e.mirror.project.global.delayOn;
    EXPECT_EQ (e.effectOnChip.on, reverbWasOn);

    click (e.effectOnChip);
    // Right after the click and before any pump, the mirror still holds the old value.
    EXPECT_EQ (e.mirror.project.global.reverbOn, reverbWasOn); // the project has not caught up
    ASSERT_TRUE (pumpUntil ([&] { return e.mirror.project.global.reverbOn != reverbWasOn; }));
    EXPECT_EQ (e.effectOnChip.on, ! reverbWasOn);
    // Only the shown effect's switch moves; the delay switch stays as it was.
    EXPECT_EQ (e.mirror.project.global.delayOn, delayWasOn);

    // The layer chip follows its own layer's switch.
    e.effectControl.onChange (0);
    // Layer page 2 is BODY, so layerSwitches[2] is the switch the layer chip should flip.
    e.layerControl.onChange (2); // BODY
    const bool bodyWasOn = e.mirror.project.global.layerSwitches[2];
    click (e.layerOnChip);
    ASSERT_TRUE (pumpUntil ([&] { return e.mirror.project.global.layerSwitches[2] != bodyWasOn; }));
    EXPECT_EQ (e.layerOnChip.on, ! bodyWasOn);
}

} // namespace
} // namespace quillmere::plugin::test
