#!/usr/bin/env bash
# Runs the SDL backend in a real X window, under a virtual X server.
#   scripts/sdl-tests.sh [BUILD_DIR [PART...]]    (default: build tests game quit road saves)
# Parts: "tests", the SDL tests of every test program; "game", the game itself on the demo
# data, told to quit once its window is up, which must end with status 0; "quit", the game
# left by a player's Esc and Y on the menu, which must end by itself with status 0; "road", a player's
# whole road: the title, New Game, the briefing, the level, the options menu changing a
# setting, the abort question back to the title and Quit; "saves", a game saved in the level
# under a typed name and loaded from the menu's load screen, the game quit and started
# again, and the save loaded from the menu's load screen back to the same level frame.
# One X server serves the whole run.  It is started with -noreset: a server that resets
# when its last client leaves refuses the next test's connection for a moment.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
shift || true
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(tests game quit road saves)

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

# ---- a player at the game's window, read back from it ----
# xwd dumps the window; xwd_probe says which of the game's screens it shows, by colours
# of the demo data that only that screen has.  Every step waits for what it needs on
# screen (or in the configuration file) before the next key, with a limit in seconds.
# The menu over the title animation; a screen of text alone (the options menu, the abort
# question); the level: most of the window in colours no front-end picture has, and still
# so after three looks (a fade of the briefing shows such colours for half a second at
# most).
on_menu='v["font"] > 50 && v["movie"] > 1000'
on_text='v["font"] > 50 && v["level"] == 0 && v["movie"] == 0'
on_level='v["level"] > 100000'
# The load screen: the list's text and a 64x45 thumbnail of the level, nothing of the menu's.
on_load='v["font"] > 50 && v["movie"] == 0 && v["level"] > 0 && v["level"] < 2880'

probe() { xwd -silent -id "$window" 2>/dev/null | "$build/tests/xwd_probe" "$demo_dir" 2>/dev/null; }
# True when the awk condition holds for the probe's line, e.g. 'v["font"] > 50'.
holds() {
  awk -v line="$1" "BEGIN { n = split(line, f, /[ =]/); for (i = 1; i < n; i += 2) v[f[i]] = f[i + 1]; exit !($2) }"
}
hash_of() { sed -n 's/.*hash=\([0-9a-f]*\).*/\1/p' <<<"$1"; }
player_fail() {
  echo "sdl-tests: $1 (last seen: ${seen:-nothing})" >&2
  cat "$game_log" >&2
  exit 1
}
wait_screen() {  # what, condition, seconds[, looks in a row]
  local i row=0
  for ((i = 0; i < $3 * 10; i++)); do
    seen=$(probe) || true
    if [[ -n $seen ]] && holds "$seen" "$2"; then
      row=$((row + 1))
      ((row >= ${4:-1})) && return 0
    else
      row=0
    fi
    kill -0 "$game_pid" 2>/dev/null || player_fail "the game ended while waiting for $1"
    sleep 0.1
  done
  player_fail "no $1 within $3 s"
}
# After a key on a still screen: the picture changes, then holds still for two looks.
wait_changed() {  # what, hash before
  local i now last=
  for ((i = 0; i < 100; i++)); do
    seen=$(probe) || true
    now=$(hash_of "$seen")
    if [[ -n $now && $now != "$2" && $now == "$last" ]]; then return 0; fi
    last=$now
    sleep 0.1
  done
  player_fail "$1 did not change the screen"
}
key() { timeout 10 xdotool key --window "$window" "$@"; }
# The keys that end the game: its window may be gone before the last key is let go, which
# xdotool reports as an error; whether the game ended well is checked after.
last_keys() { timeout 10 xdotool key --window "$window" "$@" 2>/dev/null || true; }

# The demo written to demo_dir and the game started there with the README's command line
# (scripts/play.sh debug starts it so), its window up and focused; then the title skipped
# with a key once its first picture shows, and the menu waited for.
# With "again", the data already written there is kept (and the saves in it).
start_at_menu() {
  [[ ${1:-} == again ]] || "$build/tools/datakit/datakit" demo "$demo_dir" >/dev/null
  (cd "$demo_dir" && export zul_cfg="$PWD/ZUL.CFG" ${frame_log:+ZUL_PRESENT_LOG="$frame_log"} &&
    exec "$root/$build/src/zul" debug) >"$game_log" 2>&1 &
  game_pid=$!
  # Looked for again until it takes the focus: on a busy machine the first window found can
  # still be on its way up.
  local i
  for ((i = 0; i < 15; i++)); do
    window=$(timeout 10 xdotool search --sync --onlyvisible --name '^ZUL$' 2>/dev/null | head -n 1) || true
    [[ -n $window ]] && timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null && break
    window=
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.5
  done
  [[ -n $window ]] || player_fail "the game's window never showed or took the focus"
  # On a busy machine the title sequence can reach the menu by itself between two looks.
  wait_screen "title picture" "v[\"intro\"] > 2000 || ($on_menu)" 30
  holds "$seen" 'v["intro"] > 2000' && key space
  wait_screen "menu over the title animation" "$on_menu" 30
}
# From the menu, New Game through the briefing into the level: Esc shows the whole text, the
# next lets the page go.
into_the_level() {
  local i j
  key Return
  wait_screen "briefing" 'v["map"] > 20000' 30
  for ((i = 0; i < 5; i++)); do
    key Escape
    for ((j = 0; j < 30; j++)); do
      seen=$(probe) || true
      holds "$seen" 'v["map"] > 20000' || break 2
      sleep 0.1
    done
  done
  wait_screen "level" "$on_level" 60 3
}
# The game ends by itself, with status 0.
ends_with_status_0() {
  local i status=0
  for ((i = 0; i < 100; i++)); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game_pid" 2>/dev/null && player_fail "the game did not end after $1"
  wait "$game_pid" || status=$?
  game_pid=
  [[ $status -eq 0 ]] || player_fail "the game ended with status $status"
}
# From the level, Esc and Y at the abort question back to the menu (the argument names that
# last wait).
level_to_menu() {
  key Escape
  wait_screen "abort question" "$on_text" 10
  key y
  wait_screen "$1" "$on_menu" 30
}
# From the menu, Quit: the game ends by itself, with status 0.
quit_from_menu() {
  last_keys Up Return
  ends_with_status_0 "Quit"
}

# The player leaves through the game's own question: Esc on the menu opens "Leave the
# game?" and Y answers it, so the game ends by itself, with status 0.  (The title
# sequence itself does not ask.)
run_quit() {
  echo "-- the game in a window, left through its Esc question"
  demo_dir=$tmp/quit game_log=$tmp/quit.log
  start_at_menu
  key Escape
  wait_screen "abort question" "$on_text" 10
  last_keys y
  ends_with_status_0 "Esc and Y"
  echo "the game ended by itself with status 0"
}

# A player's whole road: New Game, the briefing, the level, the options menu changing a
# setting (the file is rewritten), the abort question back to the title, and Quit.
run_road() {
  local i j k menu_hash level_hash before shown
  echo "-- a player's road in a window: title, New Game, briefing, level, options, abort, Quit"
  demo_dir=$tmp/road game_log=$tmp/road.log
  start_at_menu
  menu_hash=$(hash_of "$seen")
  into_the_level
  level_hash=$(hash_of "$seen")
  [[ $level_hash != "$menu_hash" ]] || player_fail "the level's frame is the menu's"
  before=$(cat "$demo_dir/ZUL.CFG")
  key F12
  wait_screen "options menu" "$on_text" 10
  # It opens on its last item: up twice to the skill, right to the next one.
  for k in Up Up Right; do
    shown=$(hash_of "$seen")
    key "$k"
    wait_changed "$k on the options menu" "$shown"
  done
  key Escape
  for ((i = 0; i < 100; i++)); do
    [[ $(cat "$demo_dir/ZUL.CFG") != "$before" ]] && break
    sleep 0.1
  done
  # The demo plays at the default skill, which the file does not name; the next one is written.
  if grep -q '^Skill' <<<"$before" || ! grep -q '^Skill = [02]$' "$demo_dir/ZUL.CFG"; then
    player_fail "closing the options menu wrote no new skill: $(cat "$demo_dir/ZUL.CFG")"
  fi
  wait_screen "level again" "$on_level" 10 3
  level_to_menu "menu again"
  quit_from_menu
  echo "the road ended with Quit and status 0"
}

# Saved and loaded as a player does it: in the level F2, a typed name and Enter; Esc and Y
# to the menu, whose Load lists the save with its thumbnail of the saved frame, and Enter
# on it brings the level back; Esc and Y, Quit; the game started again, Load on the menu
# lists it with the same thumbnail, and Enter on it brings back the same level frame.
# The thumbnail's pixels in the level's colours: the pointer, which the level moves on its
# own, is drawn in the menus' colours and never changes them.
thumbnail_of() { sed -n 's/.*level=\([0-9]*\).*/\1/p' <<<"$1"; }
# The first level frame after a load, as the game's log of presents (ZUL_PRESENT_LOG,
# frame_log) has it.  A look from outside cannot catch it, and the frames after it depend on
# how long each one took; it depends only on the save, as the load starts the frame clock
# and the random numbers afresh.  The load clears the screen last before that frame, and
# the level clears it no more: the frame is the present after the last cleared one since
# Enter.
load_selected() {  # sets loaded_frame to the frame's hash
  local from
  from=$(wc -l <"$frame_log")
  key Return
  wait_screen "level loaded" "$on_level" 30 3
  loaded_frame=$(awk -v from="$from" 'NR > from { if ($2 == 1) { plain = 1; frame = "" } else if (plain && frame == "") frame = $1 }
    END { print frame }' "$frame_log")
  [[ -n $loaded_frame ]] || player_fail "no frame after a cleared screen in the log of presents since Enter"
}
run_saves() {
  local i listed first_load
  echo "-- a game saved in a window, loaded, the game quit and started again, the save loaded"
  demo_dir=$tmp/saves game_log=$tmp/saves.log frame_log=$tmp/saves.frames
  start_at_menu
  into_the_level
  # The hero runs a little first, so that the save is not of the level's start.
  timeout 10 xdotool keydown --window "$window" Up
  sleep 0.4
  timeout 10 xdotool keyup --window "$window" Up
  key F2
  # Its text is drawn in the level's own first colours.
  wait_screen "save screen" 'v["level"] < 20000 && v["movie"] == 0 && v["map"] == 0' 10
  # One character a frame is read: the keys go a fifth of a second apart.
  key --delay 200 x v f b Return
  for ((i = 0; i < 100; i++)); do
    [[ -f $demo_dir/SAVES/XVFB.SAV ]] && break
    sleep 0.1
  done
  [[ -f $demo_dir/SAVES/XVFB.SAV ]] || player_fail "no SAVES/XVFB.SAV after Enter: $(ls "$demo_dir/SAVES" 2>&1)"
  wait_screen "level after the save" "$on_level" 10 3
  level_to_menu "menu"
  key Down Return
  wait_screen "load screen from the menu" "$on_load" 10 3
  listed=$(thumbnail_of "$seen")
  load_selected
  first_load=$loaded_frame
  level_to_menu "menu after the load"
  quit_from_menu
  frame_log=$tmp/saves-again.frames
  start_at_menu again
  key Down Return
  wait_screen "load screen from the menu" "$on_load" 10 3
  [[ $(thumbnail_of "$seen") == "$listed" ]] || player_fail "the menu's load screen does not show the save as it was saved"
  load_selected
  [[ $loaded_frame == "$first_load" ]] || player_fail "the level frame after the load is not the one the save gave before the game was quit"
  level_to_menu "menu again"
  quit_from_menu
  frame_log=
  echo "the save listed as saved and loaded back to the same level frame; the game ended with status 0"
}

start_xvfb
for part in "${parts[@]}"; do
  case $part in
  tests) run_tests ;;
  game) run_game ;;
  quit) run_quit ;;
  road) run_road ;;
  saves) run_saves ;;
  *)
    echo "sdl-tests: no part called $part (tests, game, quit, road, saves)" >&2
    exit 2
    ;;
  esac
done
