#!/usr/bin/env bash
# Runs the SDL backend's tests of a build folder in a real X window.
#   scripts/sdl-tests.sh [BUILD_DIR]    (default: build)
# One virtual X server serves the whole run.  It is started with -noreset: a server that
# resets when its last client leaves refuses the next test's connection for a moment.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

tmp=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Only clients holding the cookie may connect.  The server takes every cookie of its file,
# whatever display it names; the clients' entry follows once the number is known.
cookie=$(mcookie)
: >"$tmp/auth"
xauth -q -f "$tmp/auth" add :0 . "$cookie"

# With -displayfd the server picks a free display number itself and writes it once it
# accepts connections, so two runs at once cannot take the same number.
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp -auth "$tmp/auth" \
  3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
number=
read -r -t 30 number <"$tmp/displayfd" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "sdl-tests: the virtual X server did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number" XAUTHORITY="$tmp/auth" SDL_VIDEODRIVER=x11
xauth -q add "$DISPLAY" . "$cookie"
for ((i = 0; i < 100; i++)); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
if ! xdpyinfo >/dev/null 2>&1; then
  echo "sdl-tests: the virtual X server on $DISPLAY accepts no connection:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi

"$build/tests/host_tests" --gtest_filter='Sdl*'
"$build/tests/platform_tests" --gtest_filter='Sdl*'
