// The values of the style record: a light look of warm off-white surfaces and near-black ink.
#include "ui/Theme.h"

namespace quillmere::plugin
{
namespace
{
    // JUCE's own float conversion rounds the product in single precision, which is what
    // gives 0.7 → 0xB2 and 0.3 → 0x4C; a double-precision round would give 0xB3 and 0x4D.
    juce::Colour rgba (float r, float g, float b, float a = 1.0f)
    {
        // Opaque unless an alpha is given, so only fields passed a fourth component let what lies
        // beneath show through.
        return juce::Colour::fromFloatRGBA (r, g, b, a);
    }

    // Sets every field the record declares; a field added to Theme and not set here keeps its
    // default from the header, which for an opacity is zero and draws nothing.
    Theme makeTheme()
    {
        Theme t;
        t.name = "Recorder";
        t.background = rgba (0.91f, 0.902f, 0.882f);
        t.panel = rgba (0.969f, 0.965f, 0.949f);
        // panelEdge, controlFill, outline, track and touchShade are black at low alpha. They
        // darken whatever they lie on rather than replacing it, so one value serves over panel,
        // field and background alike.
        t.panelEdge = rgba (0.0f, 0.0f, 0.0f, 0.07f);
        t.field = rgba (0.984f, 0.98f, 0.969f);
        t.controlFill = rgba (0.0f, 0.0f, 0.0f, 0.06f);
        t.waveform = rgba (0.53f, 0.51f, 0.48f);
        t.waveformDim = 0.5f;
        t.waveformDimStrong = 0.75f;
        t.ink = rgba (0.106f, 0.102f, 0.094f);
        // inkSecondary, inkTertiary, labels and inkDisabled repeat ink's components and differ
        // only in alpha, so a change to ink's colour has to be made in all of them.
        t.inkSecondary = rgba (0.106f, 0.102f, 0.094f, 0.7f);
        t.inkTertiary = rgba (0.106f, 0.102f, 0.094f, 0.45f);
        // Same components as field. Since accent is ink, text on an accent fill is light on dark.
        t.onAccent = rgba (0.984f, 0.98f, 0.969f);
        t.onColour = juce::Colours::white;
        t.marks = rgba (0.106f, 0.102f, 0.094f);
        t.labels = rgba (0.106f, 0.102f, 0.094f, 0.7f);
        t.accent = rgba (0.106f, 0.102f, 0.094f);
        // Exactly four entries, one per region slot, as the header's array size requires.
        t.regionColours = { rgba (0.85f, 0.27f, 0.18f), rgba (0.16f, 0.40f, 0.68f),
                            rgba (0.62f, 0.43f, 0.0f), rgba (0.19f, 0.50f, 0.31f) };
        t.amber = rgba (0.8f, 0.56f, 0.0f);
        t.red = rgba (0.84f, 0.15f, 0.12f);
        t.regionEdge = rgba (0.106f, 0.102f, 0.094f);
        t.regionEdgeOpacity = 0.5f;
        t.highlight = juce::Colours::white;
        t.highlightOpacity = 0.8f;
        t.outline = rgba (0.0f, 0.0f, 0.0f, 0.08f);
        t.track = rgba (0.0f, 0.0f, 0.0f, 0.1f);
        // panelVeil, scrim and scrimSoft are the panel or field colour at partial alpha: veils
        // that leave what is under them faintly visible.
        t.panelVeil = rgba (0.969f, 0.965f, 0.949f, 0.6f);
        t.scrim = rgba (0.984f, 0.98f, 0.969f, 0.92f);
        t.scrimSoft = rgba (0.984f, 0.98f, 0.969f, 0.9f);
        t.touchShade = rgba (0.0f, 0.0f, 0.0f, 0.05f);
        t.regionFillOpacity = 0.12f;
        t.regionFillOpacityLow = 0.05f;
        t.activeRegionOpacity = 0.1f;
        t.opacityHigh = 0.26f;
        t.opacityMid = 0.17f;
        t.keyWhite = rgba (0.992f, 0.988f, 0.98f);
        t.keyBlack = rgba (0.165f, 0.157f, 0.149f);
        t.keySeparator = rgba (0.81f, 0.796f, 0.769f);
        t.inkDisabled = rgba (0.106f, 0.102f, 0.094f, 0.3f);
        t.error = rgba (0.84f, 0.15f, 0.12f);
        t.lightScheme = true;
        return t;
    }
} // namespace

const Theme& theme()
{
    // A function-local static, built on the first call only; later calls return the same object,
    // which lives until the program ends.
    static const Theme instance = makeTheme();
    return instance;
}

} // namespace quillmere::plugin
