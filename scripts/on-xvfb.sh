#!/usr/bin/env bash
# on-xvfb.sh "<Xvfb arguments>" program [args...]: runs the program on an X
# server of its own and returns the program's exit code. The server picks a
# free display itself (-displayfd), so several test runs on one machine never
# race for a display number, as xvfb-run -a can.
set -uo pipefail
server_args=$1
shift
fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvane-xvfb.XXXXXX")
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/displayfd"
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 $server_args 3>"$fifo_dir/displayfd" >"$fifo_dir/xvfb.log" 2>&1 &
server=$!
display=""
exec 4<"$fifo_dir/displayfd"
if ! read -r -t 30 display <&4 || [[ -z "$display" ]]; then
    echo "on-xvfb.sh: Xvfb did not start:" >&2
    cat "$fifo_dir/xvfb.log" >&2
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    exit 1
fi
exec 4<&-
DISPLAY=":$display" "$@"
code=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$code"
