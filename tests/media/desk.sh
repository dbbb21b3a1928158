# shellcheck shell=bash
# Sourced by the PipeWire desk test scripts: the private desk beside the source
# tree (../shared/tools/pipewire-desk.sh), in $desk; exits 77 (skipped) when it
# or one of the named PipeWire tools is missing.
# usage: . desk.sh SOURCE_DIR [TOOL...]
desk="$1/../shared/tools/pipewire-desk.sh"
shift
[ -x "$desk" ] || { echo "no PipeWire desk ($desk): skipped"; exit 77; }
for tool in pw-metadata "$@"; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
