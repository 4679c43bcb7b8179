#!/usr/bin/env bash
# Runs the SDL backend in a real X window, under a virtual X server.
#   scripts/sdl-tests.sh [BUILD_DIR [PART...]]    (default: build tests game)
# Parts: "tests", the SDL tests of every test program; "game", the game itself on the demo
# data, told to quit once its window is up, which must end with status 0.
# One X server serves the whole run.  It is started with -noreset: a server that resets
# when its last client leaves refuses the next test's connection for a moment.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
shift || true
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(tests game)

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
stop() {
  local pid
  for pid in $game_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_xvfb() {
  # Only clients holding the cookie may connect.  The server takes every cookie of its
  # file, whatever display it names; the clients' entry follows once the number is known.
  local cookie number='' i
  cookie=$(mcookie)
  : >"$tmp/auth"
  xauth -q -f "$tmp/auth" add :0 . "$cookie"
  # With -displayfd the server picks a free display number itself and writes it once it
  # accepts connections, so two runs at once cannot take the same number.
  mkfifo "$tmp/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp -auth "$tmp/auth" \
    3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 30 number <"$tmp/displayfd" || true
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "sdl-tests: the virtual X server did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number" XAUTHORITY="$tmp/auth" SDL_VIDEODRIVER=x11
  xauth -q add "$DISPLAY" . "$cookie"
  for ((i = 0; i < 100; i++)); do
    xdpyinfo >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "sdl-tests: the virtual X server on $DISPLAY accepts no connection:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
}

# Twice: the way the backend chooses (the window's own pixels, as there is no graphics
# processor here), then through a texture of SDL's renderer, as with one.
run_tests() {
  local suite path
  for path in "" texture; do
    echo "-- SDL tests${path:+ with ZUL_PRESENT=$path}"
    for suite in "$build"/tests/*_tests; do
      ZUL_PRESENT=$path "$suite" --gtest_filter='Sdl*'
    done
  done
}

# SDL turns SIGTERM into the quit event that closing the window sends, so the game ends
# the way a player ends it.  The signal goes only once the window is up: SDL handles it
# from then on.
run_game() {
  local i status=0
  echo "-- the game in a window"
  "$build/tools/datakit/datakit" demo "$tmp/demo" >/dev/null
  (cd "$tmp/demo" && exec "$root/$build/src/zul" debug) >"$tmp/game.log" 2>&1 &
  game_pid=$!
  for ((i = 0; i < 300; i++)); do
    xwininfo -name ZUL >/dev/null 2>&1 && break
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! xwininfo -name ZUL >/dev/null 2>&1; then
    echo "sdl-tests: the game opened no window:" >&2
    cat "$tmp/game.log" >&2
    exit 1
  fi
  kill -TERM "$game_pid" 2>/dev/null || true
  wait "$game_pid" || status=$?
  game_pid=
  cat "$tmp/game.log"
  if [[ $status -ne 0 ]]; then
    echo "sdl-tests: the game ended with status $status" >&2
    exit 1
  fi
  echo "the game ended with status 0"
}

start_xvfb
for part in "${parts[@]}"; do
  case $part in
  tests) run_tests ;;
  game) run_game ;;
  *)
    echo "sdl-tests: no part called $part (tests, game)" >&2
    exit 2
    ;;
  esac
done
