// The tests' QR reader must read the QR code alone: zbarimg looks for every symbology unless
// told otherwise, and a picture that holds a QR code can also look like a bar code to it.
#include "QrCodeReading.h"
#include "UiTestSupport.h"

#include <qrcodegen/qrcodegen.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillmere::plugin::test
{
namespace
{

constexpr int kModule = 6; // pixels per QR module
constexpr int kBar = 3;    // pixels per bar-code module

// An EAN-8 bar code: the plainest one-dimensional symbol zbarimg reads by default.
void drawEan8 (juce::Graphics& g, const std::string& digits, int x, int y, int height)
{
    static constexpr std::array<const char*, 10> kLeftCodes { "0001101", "0011001", "0010011", "0111101", "0100011",
                                                              "0110001", "0101111", "0111011", "0110111", "0001011" };
    std::string modules = "101";
    for (int i = 0; i < 8; ++i)
    {
        std::string code = kLeftCodes[static_cast<std::size_t> (digits[static_cast<std::size_t> (i)] - '0')];
        if (i >= 4) // right-hand digits are the left codes inverted
            for (auto& bit : code)
                bit = bit == '0' ? '1' : '0';
        modules += code;
        if (i == 3)
            modules += "01010";
    }
    modules += "101";

    g.setColour (juce::Colours::black);
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (modules[i] == '1')
            g.fillRect (x + static_cast<int> (i) * kBar, y, kBar, height);
}

void drawQrCode (juce::Graphics& g, const std::string& text, int x, int y)
{
    const auto code = qrcodegen::QrCode::encodeText (text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    g.setColour (juce::Colours::black);
    for (int row = 0; row < code.getSize(); ++row)
        for (int column = 0; column < code.getSize(); ++column)
            if (code.getModule (column, row))
                g.fillRect (x + column * kModule, y + row * kModule, kModule, kModule);
}

TEST (QrCodeReading, ReadsOnlyTheQrCodeWhenTheScreenAlsoShowsABarCode)
{
    const std::string url = "http://192.0.2.7:49152/pair?code=816217";
    juce::Image picture (juce::Image::ARGB, 520, 420, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::white);
        drawQrCode (g, url, 40, 40);
        drawEan8 (g, "96385074", 280, 60, 160);
    }

    juce::TemporaryFile png (".png");
    EXPECT_EQ (qrCodeIn (picture, png.getFile().getFullPathName().toStdString()), url);
}

} // namespace
} // namespace quillmere::plugin::test
