#!/usr/bin/env bash
# check_gui_program.sh OBJDUMP WINE_RUN PROGRAM: PROGRAM is a Windows GUI
# program (subsystem 2) and, run under Wine, returns 42 from its main().
set -uo pipefail
objdump=$1 wine_run=$2 program=$3
subsystem=$("$objdump" -p "$program" | awk '$1 == "Subsystem" {print $2}')
if [[ "$subsystem" != "00000002" ]]; then
  echo "FAIL: subsystem ${subsystem:-unknown}, not 2 (Windows GUI)"
  exit 1
fi
"$wine_run" "$program"
status=$?
if [[ $status -ne 42 ]]; then
  echo "FAIL: main() did not run to its return (status $status, not 42)"
  exit 1
fi
echo "a GUI program whose main() ran"
