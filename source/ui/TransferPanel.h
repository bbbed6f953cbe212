// The "Import from Phone" panel: pairs with the companion app through a QR code, follows the
// transfer and opens the received project through the Session.
#pragma once

#include "transfer/TransferRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere::plugin
{

class Session;

// The panel, to lie over the whole editor while it is open. It opens a pairing session of
// 300 s on the best local interface at once and polls it every 100 ms. onClose runs when the
// user dismisses it (Close, Escape, a click outside the card); onImported runs once with the
// project's display name after the Session was asked to open a received project. Destroying
// the panel cancels its pairing session and lets go of the process-wide receiver.
// Message thread only; the Session must outlive the panel.
std::unique_ptr<juce::Component> makeTransferPanel (Session& session, std::function<void()> onClose,
                                                    std::function<void (const juce::String& displayName)> onImported);

//==============================================================================
// For tests, which cannot open the Network menu without a display.

// What the panel shows, read from its state rather than its pixels.
struct TransferPanelView
{
    juce::String setupError;    // text in the code box when there is no code
    juce::String transferError; // the error line under the instructions
    juce::String progressLabel;
    bool busy = false;
    double progress = 0.0;      // 0..1
    bool showsCode = false;
    std::vector<tsl::LocalInterface> choices; // the Network menu's items, in order
    int selected = 0;           // index into choices
};

// The view of a panel made by makeTransferPanel; none for any other component.
std::optional<TransferPanelView> transferPanelView (const juce::Component& panel);

// What the Network menu's callback does with the chosen item id (index + 1; 0 is a dismissed
// menu). Nothing for any other component.
void chooseTransferNetwork (juce::Component& panel, int menuResult);

} // namespace quillmere::plugin
