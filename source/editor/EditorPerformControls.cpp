// Perform mode: the waveform as an X/Y pad, LATCH, MOTION, the X / Y mapping menu, and recording
// a gesture from REC XY to the end of the touch.
#include "editor/QuillmereEditor.h"

#include "model/ParameterText.h"

#include <algorithm>

namespace quillmere::plugin
{

namespace
{
constexpr int kAxisItemStride = 100;
constexpr int kInvertXItem = 501;
constexpr int kInvertYItem = 502;
constexpr int kResetMappingItem = 503;
} // namespace

double QuillmereEditor::nowMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void QuillmereEditor::performClicked()
{
    const bool performMode = ! perform.performMode();
    perform.setPerformMode (performMode);
    session.releaseAllTouches (false);
    waveformView.setPerformMode (performMode);

    performChip.setOn (performMode);
    for (auto* chip : { &latchChip, &recordChip, &mappingChip })
        chip->setVisible (performMode);

    // Leaving the pad ends an armed or running recording, as the end of a touch would.
    if (! performMode)
        finishMotion();
}

void QuillmereEditor::latchClicked()
{
    session.modify ([] (ProjectState& project) {
        const bool latched = project.triggerMode.has_value() && *project.triggerMode == TriggerMode::latch;
        project.triggerMode = latched ? TriggerMode::momentary : TriggerMode::latch;
    });
}

void QuillmereEditor::motionClicked()
{
    session.setMotionPlaying (! session.isMotionPlaying());
}

//==============================================================================
// The pad has one pointer. The Session's touch operations change the performance, pull the host
// values and publish the engine snapshot under one hold of its lock, so the audio thread never
// sees a touch with stale automation.

void QuillmereEditor::touchBegan (int slot, PerformanceTouch touch)
{
    session.beginTouch (slot, touch);
    perform.touchBegan (touch, nowMilliseconds());
}

void QuillmereEditor::touchMoved (PerformanceTouch touch)
{
    session.moveTouch (touch);
    perform.touchMoved (touch, nowMilliseconds());
}

void QuillmereEditor::touchEnded (bool tapped)
{
    session.endTouch (tapped);
    finishMotion();
}

void QuillmereEditor::finishMotion()
{
    if (! perform.recordArmed())
        return;

    if (auto gesture = perform.finish (nowMilliseconds()))
    {
        session.modify ([gesture = std::move (*gesture)] (ProjectState& project) { project.motion = gesture; });
        // The new gesture loops at once, as the musician just played it.
        session.setMotionPlaying (true);
    }
    recordChip.setOn (false);
}

void QuillmereEditor::recordClicked()
{
    if (perform.recordArmed())
    {
        finishMotion();
        return;
    }

    // Armed, the clock waits for the next touch on a region, not this click.
    perform.arm();
    recordChip.setOn (true);
    session.setMotionPlaying (false);
}

//==============================================================================
// The X / Y menu.

std::optional<QuillmereEditor::MappingMenuContext> QuillmereEditor::mappingMenuContext() const
{
    const auto* region = selectedRegion();
    if (region == nullptr)
        return std::nullopt;

    MappingMenuContext context;
    context.mode = region->parameters.playbackMode == PlaybackMode::grain ? PlaybackMode::grain : PlaybackMode::loop;
    const auto offered = axisParametersFor (context.mode);
    context.parameters.assign (offered.begin(), offered.end());
    return context;
}

juce::PopupMenu QuillmereEditor::mappingMenu (const MappingMenuContext& context) const
{
    const auto performance = mirror.project.performanceState();
    const auto& mapping = context.mode == PlaybackMode::grain ? performance.grainMapping : performance.loopMapping;

    juce::PopupMenu menu;
    for (int k = 0; k < 2; ++k)
    {
        const auto& axis = k == 0 ? mapping.x : mapping.y;
        juce::PopupMenu items;
        for (std::size_t j = 0; j < context.parameters.size(); ++j)
        {
            const auto p = context.parameters[j];
            items.addItem (kAxisItemStride * k + static_cast<int> (j) + 1, juce::String::fromUTF8 (displayName (p).c_str()), true,
                           p == axis.parameter);
        }
        items.addSeparator();
        items.addItem (kInvertXItem + k, "Invert direction", true, axis.isInverted);
        menu.addSubMenu (k == 0 ? "X parameter" : "Y parameter", items);
    }
    menu.addItem (kResetMappingItem, "Reset mappings for this mode");
    return menu;
}

void QuillmereEditor::mappingMenuResult (const MappingMenuContext& context, int result)
{
    const bool axisChoice = result >= 1 && result <= 2 * kAxisItemStride;
    if (! axisChoice && result != kInvertXItem && result != kInvertYItem && result != kResetMappingItem)
        return;

    session.modify ([context, result, axisChoice] (ProjectState& project) {
        const auto mode = context.mode;
        // The mapping as the pad plays it now: the stored one made legal, or the defaults.
        const auto performance = project.performanceState();
        auto m = mode == PlaybackMode::grain ? performance.grainMapping : performance.loopMapping;

        if (result == kResetMappingItem)
        {
            m = defaultMapping (mode);
        }
        else if (result == kInvertXItem)
        {
            m.x.isInverted = ! m.x.isInverted;
        }
        else if (result == kInvertYItem)
        {
            m.y.isInverted = ! m.y.isInverted;
        }
        else if (axisChoice)
        {
            const auto j = static_cast<std::size_t> ((result - 1) % kAxisItemStride);
            if (j < context.parameters.size())
            {
                const auto p = context.parameters[j];
                auto& a = result <= kAxisItemStride ? m.x : m.y;
                auto& b = result <= kAxisItemStride ? m.y : m.x;
                if (p != a.parameter)
                {
                    // Both axes never drive one parameter: the other axis takes this one's
                    // place, its range and direction included.
                    if (b.parameter == p)
                        b = a;
                    a = defaultAxis (p);
                }
            }
        }

        if (mode == PlaybackMode::grain)
            project.grainMapping = m;
        else
            project.loopMapping = m;
    });
}

void QuillmereEditor::showMappingMenu()
{
    const auto context = mappingMenuContext();
    if (! context)
        return;

    juce::Component::SafePointer<QuillmereEditor> editor (this);
    mappingMenu (*context).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mappingChip),
                                          [editor, context = *context] (int result) {
                                              if (auto* target = editor.getComponent())
                                                  target->mappingMenuResult (context, result);
                                          });
}

} // namespace quillmere::plugin
