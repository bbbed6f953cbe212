// The handlers behind the window's controls, each wired in the constructor. Those that bring
// in or save projects, edit regions, drive the transport, perform and switch effects do not
// act yet: each is a member that does nothing, so every control already has its place.
#include "editor/QuillmereEditor.h"

namespace quillmere::plugin
{

//==============================================================================
// Regions, transport and tempo.

void QuillmereEditor::regionChipClicked (int) {}
void QuillmereEditor::regionSelected (int) {}
void QuillmereEditor::regionBoundsChanged (int, double, double) {}
void QuillmereEditor::grainPositionChanged (int, double) {}
void QuillmereEditor::regionDrawn (int, double, double) {}
void QuillmereEditor::showRegionMenu (int) {}
void QuillmereEditor::addRegionClicked() {}
void QuillmereEditor::muteClicked() {}
void QuillmereEditor::soloClicked() {}
void QuillmereEditor::playbackModeChanged (int) {}
void QuillmereEditor::playClicked() {}
void QuillmereEditor::keysClicked() {}
void QuillmereEditor::showRootNoteMenu() {}
void QuillmereEditor::newSeedClicked() {}
void QuillmereEditor::filterTypeChanged (int) {}
void QuillmereEditor::syncClicked() {}

void QuillmereEditor::handleNoteOn (juce::MidiKeyboardState*, int, int, float) {}
void QuillmereEditor::handleNoteOff (juce::MidiKeyboardState*, int, int, float) {}

//==============================================================================
// Perform mode and gestures.

void QuillmereEditor::performClicked() {}
void QuillmereEditor::latchClicked() {}
void QuillmereEditor::motionClicked() {}
void QuillmereEditor::recordClicked() {}
void QuillmereEditor::showMappingMenu() {}
void QuillmereEditor::touchBegan (int, PerformanceTouch) {}
void QuillmereEditor::touchMoved (PerformanceTouch) {}
void QuillmereEditor::touchEnded (bool) {}
void QuillmereEditor::recordMotionPoint (PerformanceTouch) {}
void QuillmereEditor::finishMotion() {}

} // namespace quillmere::plugin
