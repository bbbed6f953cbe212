// Value texts under a process locale whose decimal separator is a comma, as hosts set it:
// the texts must still read with a point.
#include "model/ParameterText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace
{

using namespace quillmere;

TEST (ParameterTextLocale, ValueTextsKeepTheDecimalPointUnderGermanLocale)
{
    // The machine's setup generates this locale; its absence is a failure, not a reason to skip.
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    ASSERT_NO_THROW (std::locale::global (std::locale ("de_DE.UTF-8")));

    // Without these the test would prove nothing: both C and C++ formatting now use a comma.
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.2f", 2.0);
    EXPECT_STREQ (buffer, "2,00");
    std::ostringstream stream;
    stream << std::fixed << std::setprecision (2) << 2.0;
    EXPECT_EQ (stream.str(), "2,00");

    EXPECT_EQ (valueText (SynthesisParameter::grainSize, 2.0), "2.00 s");
    EXPECT_EQ (valueText (SynthesisParameter::grainDensity, 5.0), "5.0/s");
    EXPECT_EQ (valueText (SynthesisParameter::tempo, 97.5), "97.5 BPM");
    EXPECT_EQ (valueText (SynthesisParameter::filterCutoff, 1500.0), "1.5 kHz");
    EXPECT_EQ (valueText (SynthesisParameter::scanRate, -0.25), "-0.25\u00D7");

    std::locale::global (std::locale::classic());
    std::setlocale (LC_ALL, "C");
}

} // namespace
