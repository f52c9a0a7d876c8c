#pragma once
// The faces the windows' style sheets ask for ("Segoe UI", "Consolas") are
// Windows faces. Where one is missing, the program substitutes one installed
// face for it, once at start, before any window is built; the sizes, texts and
// style sheets stay as they are. On Windows nothing changes.

#include <array>
#include <string_view>

namespace overlays {

struct FaceSubstitute {
    std::string_view face;        // what the style sheets ask for
    std::string_view substitute;  // the installed face that stands in for it
};

// Chosen by measuring the windows' own texts in every installed candidate
// (scripts/measure-fonts.sh; fewest cut texts, then least overflow, then the
// fill closest to the room the windows give). Measured offscreen, Debian 12:
//   Segoe UI:  Carlito 1 cut (the placement title, cut in Segoe UI too),
//              Cantarell 7, Lato 7, Liberation Sans 11, Open Sans 11,
//              Noto Sans 12, Inter 13, DejaVu Sans 18;
//   Consolas:  no cut text in any; fill Liberation Mono = Noto Mono 0.532112,
//              DejaVu Sans Mono 0.532080.
inline constexpr std::array<FaceSubstitute, 2> FACE_SUBSTITUTES{{
    {"Segoe UI", "Carlito"},
    {"Consolas", "Liberation Mono"},
}};

// Substitutes face -> substitute for every entry whose face is not installed
// and whose substitute is, and makes the first entry's face the application's
// default face at the default size (on Windows, widgets without a face of
// their own draw in "Segoe UI"). Returns how many were substituted. Does
// nothing on Windows. Call it once the application exists, before any window.
int substitute_missing_faces();
// The same with a table of one's own (the measurement uses it).
int substitute_missing_faces(const FaceSubstitute* first, const FaceSubstitute* last);

}  // namespace overlays
