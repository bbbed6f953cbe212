// The "Import from Phone" panel: a card with the pairing QR code, the instructions and the
// transfer's progress, over the whole editor.
#include "ui/TransferPanel.h"

#include "plugin/platform/AppFolders.h"
#include "plugin/session/Session.h"
#include "transfer/ProjectReceiver.h"
#include "transfer/Receiver.h"
#include "transfer/TransferStatus.h"
#include "transfer/LocalInterfaces.h"
#include "ui/InterfaceFont.h"
#include "ui/ReadingOrderText.h"
#include "ui/Theme.h"

#include <qrcodegen.hpp>

#include <algorithm>
#include <cmath>

namespace quillmere::plugin
{
namespace
{

// Serves both as the component's name and as the heading drawn on the card.
const juce::String kTitle = "Import from Phone";

// The timer period for polling the pairing session and for re-listing interfaces while there are
// none.
constexpr int kPollMilliseconds = 100;
// Lifetime handed to each pairing session. When a session reports ended, timerCallback starts a
// new one with a new code.
constexpr int kPairingSeconds = 300;

// resized centres the card by subtracting half of each size; 243 there is half of 486.
constexpr int kCardWidth = 400;
constexpr int kCardHeight = 486;
// Side of the white code box. 232 − 208 leaves at least 12 px of white on each side of the symbol.
constexpr int kCodeBox = 232;
// The symbol stays inside this square, which leaves the box's white margin as its quiet zone.
constexpr int kSymbolLimit = 208;

const juce::String kNoNetworkText = juce::String::fromUTF8 (
    "This computer isn't connected to a local network. Connect it to Wi-Fi or Ethernet.");
const juce::String kCannotReceiveText = juce::String::fromUTF8 (
    "Quillmere couldn't get ready to receive on this network. Try another network, or close and open this again.");
const juce::String kNotFoundText = juce::String::fromUTF8 ("The project arrived but couldn't be opened. Send it again.");
const juce::String kReceivingText = juce::String::fromUTF8 ("Receiving project\u2026");
const juce::String kOpeningText = juce::String::fromUTF8 ("Opening project\u2026");

// A cog of eight teeth with a round hole, in the unit square.
juce::Path networkIcon()
{
    // 32 corners at equal angles, starting at the top and going clockwise (x grows with sin, y
    // falls with cos).
    juce::Path cog;
    constexpr int kPoints = 32;
    for (int i = 0; i < kPoints; ++i)
    {
        // The half-step offset puts i = 0 just before the top and i = 1 just after it, so the
        // tooth pattern sits symmetrically about the vertical.
        const double angle = (i - 0.5) * juce::MathConstants<double>::twoPi / kPoints;
        // Two points out, two points in, around the circle: eight teeth.
        const double radius = ((i - 1) & 2) != 0 ? 0.38 : 0.5;
        const juce::Point<float> point ((float) (0.5 + std::sin (angle) * radius), (float) (0.5 - std::cos (angle) * radius));
        if (i == 0)
            cog.startNewSubPath (point);
        else
            cog.lineTo (point);
    }
    cog.closeSubPath();
    cog.addEllipse (0.34f, 0.34f, 0.32f, 0.32f);
    // Even-odd makes the ellipse inside the cog a hole, whichever way either outline turns.
    cog.setUsingNonZeroWinding (false);
    return cog;
}

// A cross in the unit square. The stroker outlines each bar separately; both outlines turn the
// same way, so the non-zero rule fills the crossing, where even-odd would punch a hole.
juce::Path closeIcon()
{
    juce::Path bars;
    bars.startNewSubPath (0.15f, 0.15f);
    bars.lineTo (0.85f, 0.85f);
    bars.startNewSubPath (0.85f, 0.15f);
    bars.lineTo (0.15f, 0.85f);

    juce::Path cross;
    // Stroke width 0.13 with rounded ends, in the same unit square the icon is later scaled from.
    juce::PathStrokeType (0.13f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (cross, bars);
    cross.setUsingNonZeroWinding (true);
    return cross;
}

// The interfaces to offer, the one carrying the default route first (it is the network the
// phone is most likely on); the order within both groups is the system's.
std::vector<tsl::LocalInterface> listNetworkChoices()
{
    auto interfaces = tsl::listLocalInterfaces();
    // Without a default-route address the system order is kept as is. Any interface whose address
    // matches moves to the front.
    if (const auto preferred = tsl::defaultRouteAddress())
        std::stable_partition (interfaces.begin(), interfaces.end(),
                               [&] (const tsl::LocalInterface& entry) { return entry.address == *preferred; });
    return interfaces;
}

juce::Colour withAlphaScaled (juce::Colour colour, float factor)
{
    // Capped at 255 so a large factor cannot wrap the byte. For example, alpha 15 × 2 gives 30 and
    // × 1.4 gives 21.
    return colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (colour.getAlpha() * factor)));
}

// A round icon button whose name is also its tooltip.
class IconButton final : public juce::Button
{
public:
    IconButton (const juce::String& name, juce::Path iconPath) : juce::Button (name), icon (std::move (iconPath))
    {
        setTooltip (name);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto& style = theme();
        const auto bounds = getLocalBounds().toFloat();

        // A hover or press shows a round shade of controlFill: stronger while pressed (× 2) than
        // on hover (× 1.4).
        if (highlighted || down)
        {
            g.setColour (withAlphaScaled (style.controlFill, down ? 2.0f : 1.4f));
            g.fillEllipse (bounds);
        }

        // Insets the icon by 27% on each side. A 30 px button leaves an area about 13.8 px wide.
        const auto area = bounds.reduced (bounds.getWidth() * 0.27f);
        g.setColour (highlighted ? style.ink : style.inkSecondary);
        // Scales the unit-square icon into the area, keeping its proportions and centring it.
        g.fillPath (icon, icon.getTransformToScaleToFit (area, true));
    }

private:
    juce::Path icon;
};

// Threads: everything runs on the message thread; the transfer itself runs on the receiver's
// thread, and the panel learns of it only through the pairing session's snapshot.
class TransferPanel final : public juce::Component, private juce::Timer
{
public:
    // The order below matters: the interface list must exist before startReceiving reads it, and
    // polling starts only once a session or a setup error is in place.
    TransferPanel (Session& owner, std::function<void()> closeCallback, std::function<void (const juce::String&)> importedCallback)
        : session (owner),
          onClose (std::move (closeCallback)),
          onImported (std::move (importedCallback)),
          library (ProjectReceiver::defaultLibraryFolder()),
          receiver (tsl::Receiver::shared())
    {
        setName (kTitle);
        // Needed for keyPressed to receive Escape.
        setWantsKeyboardFocus (true);

        networkButton.onClick = [this] { chooseNetwork(); };
        closeButton.onClick = [this] { close(); };
        addAndMakeVisible (networkButton);
        addAndMakeVisible (closeButton);

        interfaces = listNetworkChoices();
        startReceiving();
        startTimer (kPollMilliseconds);
    }

    ~TransferPanel() override
    {
        // The timer stops first so no poll runs while the session is being cancelled.
        // cancelSession is also reached with an empty pairing.
        stopTimer();
        tsl::Receiver::cancelSession (pairing);
        // The last holder's release stops the receiver's thread and waits for it.
        receiver.reset();
    }

    TransferPanelView view() const
    {
        // A copy of the current state; later polls do not change it.
        return { setupError, transferError, progressLabel, busy, progress, qrCode.has_value(), interfaces, selected };
    }

    // The Network menu's result: an item id (index + 1), or 0 for a dismissed menu.
    void networkChosen (int result)
    {
        // Ignores 0 (dismissed) and any id past the list. With three interfaces, id 3 selects
        // index 2.
        if (result < 1 || result > (int) interfaces.size())
            return;
        selected = result - 1;
        // A fresh session starts, so an error from the previous one no longer applies.
        transferError.clear();
        startReceiving();
    }

    void paint (juce::Graphics& g) override;

    void resized() override
    {
        // Centres the card. The close button's right edge sits 14 px inside the card's right edge
        // (356 + 30 = 386 of 400), matching its 14 px from the top. The network button sits 4 px
        // to its left.
        card = { getWidth() / 2 - kCardWidth / 2, getHeight() / 2 - 243, kCardWidth, kCardHeight };
        closeButton.setBounds (card.getX() + 356, card.getY() + 14, 30, 30);
        networkButton.setBounds (card.getX() + 322, card.getY() + 14, 30, 30);
        closeButton.setVisible (true);
        networkButton.setVisible (true);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        const auto mods = key.getModifiers();
        // Only plain Escape closes the panel. With Shift, Ctrl or Alt held it returns false,
        // leaving the key to other handlers.
        if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;
        close();
        return true;
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        // A click on the scrim around the card dismisses the panel; clicks on the card itself do
        // nothing here.
        if (! card.contains (event.getPosition()))
            close();
    }

private:
    void startReceiving()
    {
        // Any earlier session is cancelled and dropped before a new one opens, so the panel holds
        // at most one. The code is cleared too, so a failure below shows the error box, not a
        // stale code.
        tsl::Receiver::cancelSession (pairing);
        pairing.reset();
        qrCode.reset();
        busy = false;
        setupError.clear();

        // With no interface, the timer keeps re-listing and calls back here once one appears.
        if (interfaces.empty())
        {
            setupError = kNoNetworkText;
            repaint();
            return;
        }

        // Clamps the choice when the list has shrunk. For example, index 3 with two interfaces
        // becomes 1. The list is not empty here, so the bound is at least 0.
        selected = std::min (selected, (int) interfaces.size() - 1);

        try
        {
            // One adapter, which saves received projects into the library folder; the session
            // expires after kPairingSeconds.
            pairing = receiver->startSession (interfaces[(size_t) selected].address,
                                              { ProjectReceiver (library).adapter() }, kPairingSeconds);
            // The phone scans the pairing URL; qrcodegen picks the smallest symbol that holds it
            // at medium error correction.
            qrCode = qrcodegen::QrCode::encodeText (pairing->pairingUrl().c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
            // Baseline for timerCallback: only imports counted after this point open a project.
            lastImportedCount = pairing->snapshot().importedCount;
        }
        catch (...)
        {
            // The receiver's own sentence names causes the user cannot act on here.
            tsl::Receiver::cancelSession (pairing);
            // Reached if either the session or the code could not be made. Both are left empty, so
            // paint shows the setup error instead of a code.
            pairing.reset();
            qrCode.reset();
            setupError = kCannotReceiveText;
        }

        repaint();
    }

    void chooseNetwork()
    {
        juce::PopupMenu menu;
        // Item ids are index + 1 because an async menu reports 0 when dismissed. The current
        // choice is ticked.
        menu.addSectionHeader ("Network");
        for (size_t i = 0; i < interfaces.size(); ++i)
            menu.addItem ((int) i + 1, juce::String::fromUTF8 (interfaces[i].name.c_str()), true, (int) i == selected);

        // The menu returns later; the SafePointer turns null if the panel was destroyed meanwhile,
        // and the callback then does nothing.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&networkButton),
                            [safe = juce::Component::SafePointer<TransferPanel> (this)] (int result) {
                                if (safe != nullptr)
                                    safe->networkChosen (result);
                            });
    }

    void close()
    {
        // The session is cancelled before the owner hears of the close.
        tsl::Receiver::cancelSession (pairing);
        pairing.reset();
        // Last: the owner may destroy the panel from here.
        if (onClose)
            onClose();
    }

    void timerCallback() override
    {
        // Once a project has been handed to the Session, no later poll acts again.
        if (opened)
            return;

        // While no network exists, each poll re-lists interfaces. When one appears the card is
        // laid out again and a session starts.
        if (interfaces.empty())
        {
            interfaces = listNetworkChoices();
            if (! interfaces.empty())
            {
                resized();
                startReceiving();
            }
            return;
        }

        // Setup failed: there is nothing to poll until the user picks another network.
        if (pairing == nullptr)
            return;

        const auto status = pairing->snapshot();

        // A changed count means the session finished an import. The project is looked up by the
        // last artifact id; if it cannot be found, the error line says so and polling goes on.
        if (status.importedCount != lastImportedCount)
        {
            lastImportedCount = status.importedCount;
            if (const auto received = ProjectReceiver::findReceived (library, juce::String::fromUTF8 (status.lastArtifactId.c_str())))
            {
                // Marked and stopped before loadProject and onImported, since the callback may
                // destroy the panel.
                opened = true;
                stopTimer();
                session.loadProject (pathFromFile (received->file), received->name.toStdString());
                // Last: the editor closes (destroys) the panel from here.
                if (onImported)
                    onImported (received->name);
                return;
            }
            transferError = kNotFoundText;
        }

        // An ended session is replaced at once, so the panel keeps showing a live code while open.
        // startReceiving clears only setupError, so a transfer error stays visible across the
        // restart.
        if (status.ended)
        {
            startReceiving();
            return;
        }

        const auto& text = status.status;
        const auto phase = tsl::phaseOfStatus (text);
        busy = phase == tsl::TransferPhase::receiving || phase == tsl::TransferPhase::opening;
        // The fraction done, clamped to 0..1: 3 000 of 4 000 bytes gives 0.75. An unknown total
        // (0) gives 0 rather than a division by zero.
        progress = status.bytesTotal > 0 ? std::clamp ((double) status.bytesDone / (double) status.bytesTotal, 0.0, 1.0) : 0.0;
        // Any phase other than receiving takes the opening label; paint shows the label only while
        // busy.
        progressLabel = phase == tsl::TransferPhase::receiving ? kReceivingText : kOpeningText;

        // A transfer in progress clears an old error. Phases that are neither busy nor failed
        // leave the error line as it was.
        if (busy)
        {
            transferError.clear();
        }
        else if (phase == tsl::TransferPhase::failed)
        {
            auto reason = juce::String::fromUTF8 (text.c_str());
            // Trailing dots are dropped because the sentence adds its own: "Connection lost."
            // becomes "…: Connection lost. Send it…".
            while (reason.endsWithChar ('.'))
                reason = reason.dropLastCharacters (1);
            // The reason comes from the receiver and may hold a name the phone sent.
            transferError = "The transfer didn't finish: " + isolated (reason) + ". Send it again from your phone.";
        }

        repaint();
    }

    Session& session;
    std::function<void()> onClose;
    std::function<void (const juce::String&)> onImported;
    juce::File library;
    std::shared_ptr<tsl::Receiver> receiver;
    // Empty when no session is open: after a setup failure, or with no network.
    std::shared_ptr<tsl::Session> pairing;
    std::vector<tsl::LocalInterface> interfaces;
    // Index into interfaces, kept in range by startReceiving.
    int selected = 0;
    std::optional<qrcodegen::QrCode> qrCode;
    juce::Rectangle<int> card;
    IconButton networkButton { "Network", networkIcon() };
    IconButton closeButton { "Close", closeIcon() };
    juce::String setupError, transferError, progressLabel;
    bool busy = false;
    double progress = 0.0;
    // Import count at the session's start or at the last poll; compared against each snapshot.
    int lastImportedCount = 0;
    // Set once a project was opened; ends all further polling.
    bool opened = false;
};

void TransferPanel::paint (juce::Graphics& g)
{
    const auto& style = theme();

    // The scrim covers the whole panel; the card and its shadow, 24 px soft and 6 px down, are
    // drawn over it.
    g.fillAll (style.scrim);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x2E), 24, { 0, 6 }).drawForRectangle (g, card);

    const auto cardArea = card.toFloat();
    g.setColour (style.background);
    g.fillRoundedRectangle (cardArea, 16.0f);
    g.setColour (style.outline);
    // Inset by half a pixel so the 1 px outline falls on whole pixels inside the card.
    g.drawRoundedRectangle (cardArea.getX() + 0.5f, cardArea.getY() + 0.5f, cardArea.getWidth() - 1.0f,
                            cardArea.getHeight() - 1.0f, 16.0f, 1.0f);

    // The content column: each block takes what height is left, at most its own.
    const int x = card.getX() + 28;
    // A 28 px margin on each side gives a 344 px column. The 22 px top and bottom margins leave
    // 442 px of height.
    const int cw = std::max (card.getWidth() - 56, 0);
    int y = card.getY() + 22;
    int left = std::max (card.getHeight() - 44, 0);
    // Blocks stack downward and each takes min(left, height). At full size the blocks ask for 446
    // px in all, so the last one, the error line, gets 30 px rather than 34.
    const auto take = [&] (int height) {
        const int taken = std::min (left, height);
        const juce::Rectangle<int> block (x, y, cw, taken);
        y += taken;
        left -= taken;
        return block;
    };

    const auto title = take (32);
    g.setColour (style.ink);
    g.setFont (uiFont (18.0f, 2));
    // Narrowed by 72 px so the title does not run under the two icon buttons.
    g.drawText (kTitle, title.withWidth (std::max (cw - 72, 0)), juce::Justification::centredLeft, true);

    take (14);
    // When less than a full box height is left, the box rises by half the shortfall instead of
    // being clipped. At full size 396 px remain and the shortfall is 0.
    const int shortfall = std::max (kCodeBox - left, 0);
    // Centred in the column: (344 − 232) / 2 = 56 px in.
    const juce::Rectangle<int> box (x + (cw - kCodeBox) / 2, y - shortfall / 2, kCodeBox, kCodeBox);
    take (kCodeBox);
    const auto boxArea = box.toFloat();

    if (qrCode)
    {
        // Whole physical pixels per module, so no module edge is smeared: on screen the scale is
        // the display's, in a snapshot the snapshot's.
        const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
        const int modules = qrCode->getSize();
        // For example, 25 modules at scale 2 give floor(2 × 208 / 25) = 16 physical pixels per
        // module. That is 8 logical pixels, so the symbol is 200 px wide, leaving 16 px of white
        // on each side of the box.
        const int modulePixels = (int) std::floor (scale * (float) kSymbolLimit / (float) modules);
        const float moduleSize = (float) modulePixels / scale;
        const float symbolSize = moduleSize * (float) modules;
        // The origin is snapped to the physical pixel grid, so every module edge lands on a pixel
        // boundary.
        const float originX = std::round ((boxArea.getX() + (boxArea.getWidth() - symbolSize) / 2.0f) * scale) / scale;
        const float originY = std::round ((boxArea.getY() + (boxArea.getHeight() - symbolSize) / 2.0f) * scale) / scale;

        g.setColour (juce::Colours::white);
        // The white box is the symbol's quiet zone; it is drawn only when there is a code.
        g.fillRoundedRectangle (boxArea, 10.0f);

        // One rectangle per horizontal run of dark modules: fewer shapes, no seams inside a run.
        juce::RectangleList<float> dark;
        for (int row = 0; row < modules; ++row)
            for (int column = 0; column < modules;)
            {
                // getModule takes the column first, then the row.
                if (! qrCode->getModule (column, row))
                {
                    ++column;
                    continue;
                }
                int end = column;
                // Extends the run to the last dark module in the row; the next scan resumes after
                // it.
                while (end < modules && qrCode->getModule (end, row))
                    ++end;
                dark.addWithoutMerging ({ originX + (float) column * moduleSize, originY + (float) row * moduleSize,
                                          (float) (end - column) * moduleSize, moduleSize });
                column = end;
            }
        g.setColour (juce::Colours::black);
        g.fillRectList (dark);

        // While a transfer runs, the code is veiled with the card colour and a progress bar is
        // drawn over it. The track's 30 + 172 + 30 px centres it in the 232 px box.
        if (busy)
        {
            g.setColour (style.background.withAlpha ((juce::uint8) 0xDB));
            g.fillRoundedRectangle (boxArea, 10.0f);
            const juce::Rectangle<float> track (boxArea.getX() + 30.0f, boxArea.getY() + 113.0f, 172.0f, 6.0f);
            g.setColour (style.track);
            g.fillRoundedRectangle (track, 3.0f);
            g.setColour (style.accent);
            // The fill grows with progress: 0.5 fills 86 of the 172 px.
            g.fillRoundedRectangle (track.withWidth (std::max ((float) progress * 172.0f, 0.0f)), 3.0f);
            g.setColour (style.ink);
            g.setFont (uiFont (14.0f, 1));
            // 10 + 212 + 10 = 232, so the label is centred across the box, above the track.
            g.drawText (progressLabel, juce::Rectangle<int> (box.getX() + 10, box.getY() + 79, 212, 24),
                        juce::Justification::centred, true);
        }
    }
    else
    {
        // Without a code the box shows setupError, wrapped to at most four lines within a 24 px
        // inset.
        g.setColour (style.controlFill);
        g.fillRoundedRectangle (boxArea, 10.0f);
        g.setColour (style.inkSecondary);
        g.setFont (uiFont (14.0f, 0));
        drawFittedText (g, setupError, box.reduced (24), juce::Justification::centred, 4);
    }

    take (20);
    g.setColour (style.ink);
    g.setFont (uiFont (15.0f, 1));
    g.drawFittedText ("Scan this code with the Quillmere app on your iPhone or iPad.", take (44),
                      juce::Justification::centredTop, 2);

    g.setColour (style.inkSecondary);
    g.setFont (uiFont (13.0f, 0));
    g.drawFittedText (juce::String::fromUTF8 ("In Quillmere, choose More \u203a Send to Desktop."), take (22),
                      juce::Justification::centredTop, 1);

    take (14);
    const auto note = take (34);
    // The badge is centred in the column's first 16 px (1 px in at full width). Vertically it sits
    // 7 px above the note block's middle: 3 px down in a 34 px block.
    const juce::Rectangle<float> badge ((float) x + (float) (std::min (cw, 16) - 14) / 2.0f,
                                        (float) note.getY() + (float) (note.getHeight() - 14) / 2.0f - 7.0f, 14.0f, 14.0f);
    g.setColour (style.amber);
    g.fillEllipse (badge);
    g.setColour (style.onAccent);
    g.setFont (uiFont (10.0f, 4));
    g.drawText ("!", badge, juce::Justification::centred, false);
    g.setColour (style.inkSecondary);
    g.setFont (uiFont (12.0f, 0));
    // Starts 24 px in, clear of the 14 px badge.
    g.drawFittedText ("Your phone and this computer must be on the same local network.",
                      juce::Rectangle<int> (x + 24, note.getY(), std::max (cw - 24, 0), note.getHeight()), juce::Justification::topLeft, 2);

    // Drawn in whatever height remains, 30 px at full size, so a long message may be cut to two
    // lines.
    if (transferError.isNotEmpty())
    {
        g.setColour (style.error);
        g.setFont (uiFont (12.0f, 1));
        drawFittedText (g, transferError, take (34), juce::Justification::centred, 2);
    }
}

} // namespace

std::unique_ptr<juce::Component> makeTransferPanel (Session& session, std::function<void()> onClose,
                                                    std::function<void (const juce::String& displayName)> onImported)
{
    // Returns a plain Component; the panel's own type stays private to this file.
    return std::make_unique<TransferPanel> (session, std::move (onClose), std::move (onImported));
}

std::optional<TransferPanelView> transferPanelView (const juce::Component& panel)
{
    // Any component not made by makeTransferPanel fails the cast and gives no view.
    if (const auto* transferPanel = dynamic_cast<const TransferPanel*> (&panel))
        return transferPanel->view();
    return std::nullopt;
}

void chooseTransferNetwork (juce::Component& panel, int menuResult)
{
    // For any other component the cast fails and nothing happens.
    if (auto* transferPanel = dynamic_cast<TransferPanel*> (&panel))
        transferPanel->networkChosen (menuResult);
}

} // namespace quillmere::plugin
