#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the program: notes the wall-clock
# time and its process id (which the program keeps), then becomes the program.
printf '%s %s\n' "${EPOCHREALTIME/,/.}" "$$" > "$QUILLVANE_BENCH_STAMP"
exec "$QUILLVANE_BENCH_PROGRAM" "$@"
