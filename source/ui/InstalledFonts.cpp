// fontconfig finds the installed faces; FreeType reads their glyph outlines.
#include "ui/InstalledFonts.h"

// FreeType first, then fontconfig, whose FreeType header needs both.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

#include <algorithm>

namespace quillmere::plugin
{
namespace
{
    // One FreeType library for the process: the installed faces keep their FT_Face open in it
    // for as long as a typeface uses them, which can be the life of the process.
    FT_Library freeType()
    {
        // Created once, on first use, by a static local; it stays null if FreeType fails to start,
        // and every caller checks for that.
        static FT_Library library = [] {
            FT_Library created = nullptr;
            return FT_Init_FreeType (&created) == 0 ? created : nullptr;
        }();
        return library;
    }

    // Glyph outlines in font units, turned into JUCE's scale: y grows downwards and ascent plus
    // descent is 1, as JUCE's own FreeType typefaces draw.
    struct OutlineToPath
    {
        juce::Path& path;
        float scale;

        juce::Point<float> point (const FT_Vector* v) const
        {
            // FreeType's y grows upwards and JUCE's downwards, so y is negated; scale turns font
            // units into JUCE's units.
            return { scale * (float) v->x, -scale * (float) v->y };
        }

        // FreeType passes back the converter given to FT_Outline_Decompose as an untyped pointer.
        static OutlineToPath& of (void* user) { return *static_cast<OutlineToPath*> (user); }

        static int moveTo (const FT_Vector* to, void* user)
        {
            auto& self = of (user);
            // Closes the previous contour before a new one starts; the first contour has nothing
            // to close.
            if (! self.path.isEmpty())
                self.path.closeSubPath();
            self.path.startNewSubPath (self.point (to));
            // Returning 0 lets FreeType go on; any other value would stop the decomposition.
            return 0;
        }

        static int lineTo (const FT_Vector* to, void* user)
        {
            of (user).path.lineTo (of (user).point (to));
            return 0;
        }

        static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
        {
            // A FreeType conic segment is a quadratic Bézier with one control point.
            of (user).path.quadraticTo (of (user).point (control), of (user).point (to));
            return 0;
        }

        static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
        {
            auto& self = of (user);
            self.path.cubicTo (self.point (control1), self.point (control2), self.point (to));
            return 0;
        }
    };

    class InstalledTypeface final : public juce::CustomTypeface
    {
    public:
        // Takes ownership of the face, which the destructor closes.
        explicit InstalledTypeface (FT_Face openedFace) : face (openedFace)
        {
            const auto extent = (float) (face->ascender - face->descender);
            // With an ascender of 1900 and a descender of -500, the extent is 2400, so ascent is
            // about 0.79 and descent about 0.21, which sum to 1. With no extent it falls back to
            // units per em, at least 1.
            scale = extent > 0.0f ? 1.0f / extent : 1.0f / (float) std::max<FT_UShort> (face->units_per_EM, 1);
            // Missing family or style names become empty strings; space is the default character.
            setCharacteristics (juce::String::fromUTF8 (face->family_name != nullptr ? face->family_name : ""),
                                juce::String::fromUTF8 (face->style_name != nullptr ? face->style_name : ""),
                                (float) face->ascender * scale, L' ');
        }

        ~InstalledTypeface() override { FT_Done_Face (face); }

    protected:
        // A character without a glyph of its own is not loaded: FreeType would hand over the
        // face's "missing" box in its place.
        bool loadGlyphIfPossible (juce::juce_wchar character) override
        {
            // Glyph index 0 means the face has no glyph for the character.
            const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
            // Unscaled and unhinted, the outline stays in font units for scale to convert; the
            // format check rejects glyphs that have no outline.
            if (glyphIndex == 0
                || FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;

            juce::Path shape;
            OutlineToPath converter { shape, scale };
            FT_Outline_Funcs funcs {};
            funcs.move_to = &OutlineToPath::moveTo;
            funcs.line_to = &OutlineToPath::lineTo;
            funcs.conic_to = &OutlineToPath::conicTo;
            funcs.cubic_to = &OutlineToPath::cubicTo;
            if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &converter) != 0)
                return false;
            // moveTo only closes earlier contours, so the last contour is closed here.
            if (! shape.isEmpty())
                shape.closeSubPath();

            // The advance is in font units too and is scaled the same way.
            addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);
            return true;
        }

    private:
        FT_Face face;
        float scale = 1.0f;
    };
} // namespace

// Keeps fontconfig's type out of the header.
struct CharacterCoverage::Set
{
    FcCharSet* characters = nullptr;
};

CharacterCoverage::CharacterCoverage (const void* fontData, std::size_t size) : set (std::make_unique<Set>())
{
    FT_Face face = nullptr;
    // The face is only read for its character set and closed before the constructor returns, so
    // the font data is needed only for that time.
    if (freeType() == nullptr
        || FT_New_Memory_Face (freeType(), static_cast<const FT_Byte*> (fontData), (FT_Long) size, 0, &face) != 0)
        return;

    // If FreeType fails, characters stays null and covers reports no character at all.
    set->characters = FcFreeTypeCharSet (face, nullptr);
    FT_Done_Face (face);
}

CharacterCoverage::~CharacterCoverage()
{
    if (set->characters != nullptr)
        FcCharSetDestroy (set->characters);
}

bool CharacterCoverage::covers (juce::juce_wchar character) const noexcept
{
    return set->characters != nullptr && FcCharSetHasChar (set->characters, (FcChar32) character) == FcTrue;
}

std::optional<InstalledFace> installedFaceWithCharacter (juce::juce_wchar character, int openTypeWeight)
{
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    // If either allocation fails, the other one is freed and nothing is returned.
    if (pattern == nullptr || wanted == nullptr)
    {
        if (pattern != nullptr)
            FcPatternDestroy (pattern);
        if (wanted != nullptr)
            FcCharSetDestroy (wanted);
        return std::nullopt;
    }

    FcCharSetAddChar (wanted, (FcChar32) character);
    // The pattern takes its own reference to the set, so wanted is still destroyed below.
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcPatternAddInteger (pattern, FC_WEIGHT, FcWeightFromOpenType (openTypeWeight));
    FcPatternAddInteger (pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
    // Configuration rules are applied first, then defaults for anything still unset, before the
    // pattern is sorted.
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    // The sorted list puts faces with the character first, then the family and the weight
    // asked for; the first that really holds the character wins.
    std::optional<InstalledFace> found;
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort (nullptr, pattern, FcTrue, nullptr, &result))
    {
        for (int i = 0; i < sorted->nfont && ! found.has_value(); ++i)
        {
            FcCharSet* characters = nullptr;
            FcChar8* file = nullptr;
            FcBool scalable = FcFalse;
            int index = 0;
            // Skips faces with no character set, without the character or without a file, and
            // faces that say they are not scalable; a face with no scalable entry is still tried.
            if (FcPatternGetCharSet (sorted->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch
                || FcCharSetHasChar (characters, (FcChar32) character) != FcTrue
                || FcPatternGetString (sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch
                || (FcPatternGetBool (sorted->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable != FcTrue))
                continue;

            // The index stays 0 when the face has none; it picks the face within a collection
            // file.
            FcPatternGetInteger (sorted->fonts[i], FC_INDEX, 0, &index);
            // The file name belongs to the sorted set and is copied here, before the set is
            // destroyed below.
            found = InstalledFace { reinterpret_cast<const char*> (file), index };
        }
        FcFontSetDestroy (sorted);
    }

    FcCharSetDestroy (wanted);
    FcPatternDestroy (pattern);
    return found;
}

juce::Typeface::Ptr loadInstalledFace (const InstalledFace& installed)
{
    FT_Face face = nullptr;
    if (freeType() == nullptr || FT_New_Face (freeType(), installed.file.c_str(), installed.index, &face) != 0)
        return nullptr;

    // The Unicode charmap lets FT_Get_Char_Index take code points; only scalable faces have
    // outlines to draw.
    if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 || (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0)
    {
        FT_Done_Face (face);
        return nullptr;
    }
    // From here the typeface owns the face.
    return new InstalledTypeface (face);
}

} // namespace quillmere::plugin
