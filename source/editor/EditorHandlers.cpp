// The handlers behind the window's controls, each wired in the constructor. Those that bring
// in or save projects, edit regions, drive the transport, perform and switch effects do not
// act yet: each is a member that does nothing, so every control already has its place.
#include "editor/QuillmereEditor.h"

namespace quillmere::plugin
{

//==============================================================================
// File drops.

bool QuillmereEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void QuillmereEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void QuillmereEditor::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void QuillmereEditor::filesDropped (const juce::StringArray&, int, int) {}

//==============================================================================
// Projects and audio.

void QuillmereEditor::showPresetMenu() {}
void QuillmereEditor::chooseAudio (bool) {}
void QuillmereEditor::chooseProject() {}
void QuillmereEditor::showSaveMenu() {}
void QuillmereEditor::chooseExport (bool) {}
void QuillmereEditor::openTransferPanel() {}
void QuillmereEditor::closeTransferPanelAsync() {}

//==============================================================================
// Effect and layer switches.

void QuillmereEditor::effectOnClicked() {}
void QuillmereEditor::layerOnClicked() {}

} // namespace quillmere::plugin
