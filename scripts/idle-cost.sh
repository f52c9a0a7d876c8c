#!/usr/bin/env bash
# idle-cost.sh [--with-templates] [SECONDS] [BUILD-DIR]: the stopped program's
# CPU per thread, by thread name, over SECONDS (default 10) on a fresh Xvfb,
# and the X server's, in % of one core. The program starts with every window
# it builds at start, no template repository reachable, and the bot stopped;
# the measurement begins 5 s after its window shows. --with-templates puts two
# bar templates beside the program (plain grey pictures, not on the screen),
# so that the 2 s bar detection searches the screen in full at every pass.
set -euo pipefail
cd "$(dirname "$0")/.."
with_templates=0
if [[ "${1:-}" == --with-templates ]]; then with_templates=1; shift; fi
seconds=${1:-10}
build=${2:-build}
program="$build/src/app/orvane"
[[ -x "$program" ]] || { echo "idle-cost.sh: build $program first (scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-idle.XXXXXX")
xpid="" ppid_=""
cleanup() {
  [[ -n "$ppid_" ]] && kill "$ppid_" 2>/dev/null || true
  [[ -n "$xpid" ]] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if ((with_templates)); then
  # A grey PNG of W x H; the decoder goes by the content, not the name.
  png() {
    python3 - "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = b"".join(b"\0" + bytes((97 + 13 * x + 7 * y) % 256 for x in range(w * 3)) for y in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  }
  png "$work/hpmp.png" 40 12
  png "$work/hp_mp_bar.jpg" 196 32
fi

exec 5>"$work/displayfd"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 100); do [[ -s "$work/displayfd" ]] && break; sleep 0.1; done
display=":$(head -n1 "$work/displayfd")"

DISPLAY=$display QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none ORVANE_BACKEND=x11 \
  ORVANE_TEMP_DIR="$work/cache" ORVANE_PROGRAM_DIR="$work" \
  ORVANE_TEMPLATE_REPO_BASE="http://127.0.0.1:9/" \
  "$program" >"$work/program.log" 2>&1 &
ppid_=$!
sleep 5
kill -0 "$ppid_" 2>/dev/null || { echo "idle-cost.sh: the program ended:" >&2; cat "$work/program.log" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
# "<tid> <name> <utime+stime>" for every thread of a process
sample() {
  for stat in /proc/"$1"/task/*/stat; do
    [[ -r "$stat" ]] || continue
    line=$(<"$stat") || continue
    name=${line#*(}; name=${name%)*}
    rest=${line##*) }
    read -r -a f <<<"$rest"
    tid=${stat#/proc/*/task/}; tid=${tid%/stat}
    [[ "$tid" == "$1" ]] && name="$name (main)"
    echo "$tid | $name | $((f[11] + f[12]))"
  done
}
sample "$ppid_" >"$work/before"; sample "$xpid" >"$work/xbefore"
start=$(date +%s.%N)
sleep "$seconds"
sample "$ppid_" >"$work/after"; sample "$xpid" >"$work/xafter"
elapsed=$(LC_ALL=C awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

report() {  # before after label
  awk -F' [|] ' -v ticks="$ticks" -v secs="$elapsed" -v label="$3" '
    NR == FNR { t0[$1] = $3; next }
    { d = $3 - ($1 in t0 ? t0[$1] : 0); by[$2] += d; n[$2]++; total += d }
    END {
      for (k in by) printf "  %-18s x%-2d %6.2f %%\n", k, n[k], 100 * by[k] / ticks / secs | "sort -k3 -nr"
      close("sort -k3 -nr")
      printf "%s total: %.2f %% of one core\n", label, 100 * total / ticks / secs
    }' "$1" "$2"
}
echo "== the program (pid $ppid_), ${seconds} s, per thread name"
LC_ALL=C report "$work/before" "$work/after" "program"
echo "== the X server"
LC_ALL=C report "$work/xbefore" "$work/xafter" "X server"
