// How sound comes into the window and projects leave it: the preset and save menus, the load
// and save dialogs, files dropped on the window, and the import from a phone. Each ends in one
// call of the Session, which does the work on its worker and reports through change messages.
#include "editor/QuillmereEditor.h"
#include "ui/ReadingOrderText.h"

#include "ui/TransferPanel.h"

#include "plugin/audiofile/AudioFileDecoding.h"
#include "plugin/platform/AppFolders.h"
#include "plugin/platform/UserDirectories.h"
#include "plugin/platform/Utf8Text.h"

#include "model/FactoryPresets.h"
#include "model/FileNames.h"

namespace quillmere::plugin
{

namespace
{
// The longest file name the save dialog offers, in bytes, before ".quillmere".
constexpr std::size_t kMaxExportNameBytes = 120;

const char* const kPackageExtension = "quillmere";
const char* const kPackagePattern = "*.quillmere";

// Where a dialog starts: the desktop's folder of that kind, else home.
juce::File startFolder (UserDirectory kind)
{
    if (const auto folder = userDirectory (kind))
        return fileFromPath (*folder);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// A dropped or chosen path as a file; none for anything JUCE cannot take as an absolute path.
std::optional<juce::File> absoluteFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;
    return juce::File (path);
}

// The factory list, or none in the unlikely case that the compiled-in text fails to read: a
// click must not end the host's process.
const std::vector<PresetState>* presetList()
{
    try
    {
        return &factoryPresets();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}
} // namespace

//==============================================================================
// Presets.

juce::PopupMenu QuillmereEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    const auto* presets = presetList();
    if (presets == nullptr)
        return menu;

    const std::string currentId = mirror.project.preset.has_value() ? mirror.project.preset->id : std::string();

    for (int code = static_cast<int> (PresetCategory::ambient); code <= static_cast<int> (PresetCategory::keys); ++code)
    {
        const auto category = static_cast<PresetCategory> (code);
        juce::PopupMenu submenu;
        for (std::size_t index = 0; index < presets->size(); ++index)
        {
            const auto& preset = (*presets)[index];
            if (preset.category != category)
                continue;
            submenu.addItem (static_cast<int> (index) + 1, fromUtf8 (preset.name), true,
                             ! currentId.empty() && preset.id == currentId);
        }
        const auto key = categoryKey (category);
        menu.addSubMenu (juce::String (key.data(), key.size()).toUpperCase(), submenu);
    }
    return menu;
}

void QuillmereEditor::presetChosen (int result)
{
    const auto* presets = presetList();
    if (presets == nullptr || result < 1 || static_cast<std::size_t> (result) > presets->size())
        return;
    session.applyPreset ((*presets)[static_cast<std::size_t> (result - 1)]);
}

void QuillmereEditor::showPresetMenu()
{
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsChip), [safe] (int result) {
        if (safe != nullptr)
            safe->presetChosen (result);
    });
}

//==============================================================================
// Saving.

juce::PopupMenu QuillmereEditor::buildSaveMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save Project with Audio...", mirror.sourceStatus == SourceStatus::ready);
    menu.addItem (2, "Save with Linked Audio...", mirror.source.has_value());
    return menu;
}

void QuillmereEditor::saveChosen (int result)
{
    if (result == 1)
        chooseExport (true);
    else if (result == 2)
        chooseExport (false);
}

void QuillmereEditor::showSaveMenu()
{
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    buildSaveMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&saveProjectChip), [safe] (int result) {
        if (safe != nullptr)
            safe->saveChosen (result);
    });
}

juce::File QuillmereEditor::defaultExportFile() const
{
    const auto name = mirror.projectName.empty() ? std::string ("Untitled") : mirror.projectName;
    return startFolder (UserDirectory::documents)
        .getChildFile (fromUtf8 (safeFileName (name, kMaxExportNameBytes)) + "." + kPackageExtension);
}

juce::File QuillmereEditor::exportTarget (const juce::File& chosen)
{
    return chosen.withFileExtension (kPackageExtension);
}

void QuillmereEditor::chooseExport (bool withAudio)
{
    fileChooser = std::make_unique<juce::FileChooser> (withAudio ? "Save Quillmere project with audio"
                                                                 : "Save Quillmere project with linked audio",
                                                       defaultExportFile(), kPackagePattern, true);
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe, withAudio] (const juce::FileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  if (safe != nullptr && chosen != juce::File())
                                      safe->exportChosen (chosen, withAudio);
                              });
}

void QuillmereEditor::exportChosen (const juce::File& chosen, bool withAudio)
{
    const auto target = exportTarget (chosen);

    // The dialog asked about the name as typed. Neither JUCE's own chooser nor zenity adds the
    // extension, so "Dusk" passes unasked while the export would replace "Dusk.quillmere"
    // beside it: that replacement needs the same question.
    if (target != chosen && target.exists())
    {
        juce::Component::SafePointer<QuillmereEditor> safe (this);
        auto answer = [safe, target, withAudio] (bool replace) {
            if (replace && safe != nullptr)
                safe->session.exportProject (pathFromFile (target), withAudio);
        };

        if (askToReplace)
        {
            askToReplace (target, std::move (answer));
        }
        else
        {
            juce::AlertWindow::showOkCancelBox (
                juce::MessageBoxIconType::WarningIcon, TRANS ("File already exists"), replaceQuestion (target),
                TRANS ("Overwrite"), TRANS ("Cancel"), this,
                juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result) { answer (result != 0); }));
        }
        return;
    }

    session.exportProject (pathFromFile (target), withAudio);
}

juce::String QuillmereEditor::replaceQuestion (const juce::File& existing)
{
    // The wording of JUCE's own chooser. The box draws through the interface typeface, which
    // lays the isolate's marks out as nothing.
    return TRANS ("There's already a file called: FLNM").replace ("FLNM", isolated (existing.getFullPathName())) + "\n\n"
         + TRANS ("Are you sure you want to overwrite it?");
}

//==============================================================================
// Loading.

void QuillmereEditor::chooseProject()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load a Quillmere project", startFolder (UserDirectory::documents),
                                                       kPackagePattern, true);
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  if (safe != nullptr && chosen != juce::File())
                                      safe->projectChosen (chosen);
                              });
}

void QuillmereEditor::projectChosen (const juce::File& chosen)
{
    session.loadProject (pathFromFile (chosen), {});
}

void QuillmereEditor::chooseAudio (bool locate)
{
    fileChooser = std::make_unique<juce::FileChooser> (locate ? "Locate the project's audio" : "Load audio",
                                                       startFolder (UserDirectory::music), audioFileWildcard(), true);
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe, locate] (const juce::FileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  if (safe != nullptr && chosen != juce::File())
                                      safe->audioChosen (chosen, locate);
                              });
}

void QuillmereEditor::audioChosen (const juce::File& chosen, bool locate)
{
    if (locate)
        session.locateSource (pathFromFile (chosen));
    else
        session.loadAudio (pathFromFile (chosen));
}

//==============================================================================
// File drops.

bool QuillmereEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (files.size() != 1)
        return false;
    const auto file = absoluteFile (files[0]);
    if (! file.has_value())
        return false;
    // A package may be a folder; audio must be a file, whatever its name says.
    return isProjectPackage (*file) || isSupportedAudioFile (pathFromFile (*file));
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

void QuillmereEditor::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();

    if (files.size() != 1)
        return;
    const auto file = absoluteFile (files[0]);
    if (! file.has_value())
        return;

    if (isProjectPackage (*file))
    {
        session.loadProject (pathFromFile (*file), {});
        return;
    }

    const auto path = pathFromFile (*file);
    if (! isSupportedAudioFile (path))
        return;
    // While the project waits for its audio, a dropped file is that audio, not a new start.
    if (mirror.sourceStatus == SourceStatus::missing)
        session.locateSource (path);
    else
        session.loadAudio (path);
}

//==============================================================================
// Import from a phone.

void QuillmereEditor::openTransferPanel()
{
    if (transferPanel != nullptr)
        return;

    juce::Component::SafePointer<QuillmereEditor> safe (this);
    transferPanel = makeTransferPanel (
        session,
        [safe] {
            if (safe != nullptr)
                safe->closeTransferPanelAsync();
        },
        [safe] (const juce::String& displayName) {
            if (safe == nullptr)
                return;
            safe->closeTransferPanelAsync();
            safe->showToast (juce::String::fromUTF8 ("Imported \u201c") + isolated (displayName)
                             + juce::String::fromUTF8 ("\u201d from your phone"));
        });

    addAndMakeVisible (*transferPanel);
    resized();
    transferPanel->grabKeyboardFocus();
}

void QuillmereEditor::closeTransferPanelAsync()
{
    // The panel calls this from inside its own timer or button: it must outlive that call.
    // The message names this panel, so that a late second close cannot take a newer one.
    juce::Component::SafePointer<QuillmereEditor> safe (this);
    juce::Component::SafePointer<juce::Component> panel (transferPanel.get());
    juce::MessageManager::callAsync ([safe, panel] {
        if (safe == nullptr || panel == nullptr || safe->transferPanel.get() != panel.getComponent())
            return;
        safe->transferPanel.reset();
        safe->repaint();
    });
}

} // namespace quillmere::plugin
