// Reads a QR code out of a painted picture the way a phone's camera would: the picture laid
// over the window's opaque background, written as a PNG and decoded by zbarimg.
#pragma once

#include "plugin/ToolFixtures.h"

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>

namespace quillmere::plugin::test
{

// The QR code zbarimg reads from the picture, empty when it finds none. `pngFile` is where the
// picture is written for it.
inline std::string qrCodeIn (const juce::Image& picture, const std::filesystem::path& pngFile)
{
    juce::Image opaque (juce::Image::RGB, picture.getWidth(), picture.getHeight(), true);
    {
        juce::Graphics g (opaque);
        g.fillAll (theme().background);
        g.drawImageAt (picture, 0, 0);
    }
    {
        juce::FileOutputStream out (juce::File (pngFile.string()));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (opaque, out);
    }
    // zbarimg's stderr may carry D-Bus noise; the code is what it prints on stdout. It looks
    // for every symbology unless told otherwise, and can take part of a picture for a bar code.
    using namespace quillmere::toolfixtures;
    auto text = textFrom ("zbarimg --raw -q -Sdisable -Sqrcode.enable " + shellQuoted (pngFile) + " 2>/dev/null");
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace quillmere::plugin::test
