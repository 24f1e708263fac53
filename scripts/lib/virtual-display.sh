# Sourced by the scripts that need a display: start_virtual_display starts Xvfb on a display
# number nobody uses (Xvfb picks it and tells it once it accepts clients), exports DISPLAY and
# sets VIRTUAL_DISPLAY_PID. -noreset: without it the server resets whenever its last client
# leaves, and refuses the next program for a moment.
start_virtual_display() {
  local dir number
  dir=$(mktemp -d)
  mkfifo "$dir/number"
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$dir/number" >/dev/null 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  if ! read -r -t 20 number <"$dir/number"; then
    rm -rf "$dir"
    echo "no virtual display: Xvfb did not start" >&2
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
}
