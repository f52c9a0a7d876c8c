#!/usr/bin/env bash
# measure-fonts.sh [BUILD-DIR]: how the windows' texts fit in each installed
# candidate for "Segoe UI" and "Consolas" (bench/font_fit.cpp, offscreen).
# The sans faces are tried with the first mono face, then the mono faces with
# the chosen sans face. Pick per face: no clipped text, then the least
# overflow, then the fill closest to 1; commit it as overlays::FACE_SUBSTITUTES.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
fit="$build/bench/bench_font_fit"
[[ -x "$fit" ]] || { echo "measure-fonts.sh: build $fit first (scripts/build.sh)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen ORVANE_BACKEND=fake
sans_faces=("DejaVu Sans" "Liberation Sans" "Open Sans" "Cantarell" "Carlito" "Lato" "Inter" "Noto Sans")
mono_faces=("DejaVu Sans Mono" "Liberation Mono" "Noto Mono")

best_of() {  # reads the program's lines, prints the best one's face (field $1)
  awk -F' [|] ' -v field="$1" '{
      split($3, c, " "); split($4, o, " "); split($5, f, " ");
      d = 1 - f[2]; if (d < 0) d = -d;
      if (best == "" || c[2] < bc || (c[2] == bc && (o[2] < bo || (o[2] == bo && d < bd)))) {
        best = $field; bc = c[2]; bo = o[2]; bd = d }
    } END { print best }'
}

echo "== Segoe UI candidates (mono: ${mono_faces[0]})"
sans_lines=$(for f in "${sans_faces[@]}"; do "$fit" "$f" "${mono_faces[0]}" 2>/dev/null | grep " | clipped " || true; done)
echo "$sans_lines"
sans=$(echo "$sans_lines" | best_of 1)
echo "== Consolas candidates (sans: $sans)"
mono_lines=$(for f in "${mono_faces[@]}"; do "$fit" "$sans" "$f" 2>/dev/null | grep " | clipped " || true; done)
echo "$mono_lines"
mono=$(echo "$mono_lines" | best_of 2)
echo "== chosen: Segoe UI -> $sans, Consolas -> $mono"
