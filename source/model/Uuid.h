// Random 128-bit identifiers of regions, presets and written packages, with their
// 36-character text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillmere
{

struct Uuid
{
    std::array<std::uint8_t, 16> bytes {};

    // A new version-4 identifier from the system's cryptographic generator, so that two
    // instances or threads can never draw the same sequence. Any thread; throws
    // std::system_error when the generator cannot be read.
    static Uuid random();

    // Exactly 36 characters in 8-4-4-4-12 groups of hexadecimal digits of either case;
    // anything else (braces, spaces, another length) gives none.
    static std::optional<Uuid> parse (std::string_view text);

    // The 8-4-4-4-12 form with upper-case digits.
    std::string toString() const;

    bool operator== (const Uuid& other) const noexcept = default;
};

static_assert (std::is_trivially_copyable_v<Uuid>);

} // namespace quillmere
