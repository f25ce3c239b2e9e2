#!/usr/bin/env bash
# Runs Tessaron (or the shell gallery) inside Wine's virtual desktop on a private Xvfb display
# and checks it from the outside with shell_probe.exe. Writes screenshots for review.
#
# The devices and quick modes first start a PulseAudio of their own with null devices, so that Wine's
# Core Audio lists real endpoints; the other modes run with none. The settings mode runs the
# appearance setup against a stand-in PowerShell (tray/appearance/tests).
#
# usage: run_gui_test.sh product|narrow|gallery|devices|devices-narrow|gain|sessions|settings|quick WINE WINESERVER PREFIX BIN_DIR SHOT_DIR
set -euo pipefail

mode=$1 wine=$2 wineserver=$3 prefix=$4 bin=$5 shots=$6
case $mode in
  product|gallery|devices|gain|sessions|settings|quick) desktop_size=1280x800 ;;
  narrow|devices-narrow) desktop_size=520x480 ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=${TESSARON_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$shots"

failures=0
check() {  # check DESCRIPTION COMMAND...: runs a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
probe() { "$wine" "$bin/shell_probe.exe" "$@"; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# shellcheck source=../../../../tests/support/wine_desktop.sh
source "$(dirname "$0")/../../../../tests/support/wine_desktop.sh"

# --- a display and a desktop of our own -------------------------------------------------
xvfb_pid=""
app_pid=""
# A private runtime folder: the sound server started here is the only one Wine can meet, and
# no client may start one of its own behind the test's back.
runtime=$(mktemp -d /tmp/tessaron-gui-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime PULSE_RUNTIME_PATH=$runtime/pulse PULSE_CLIENTCONFIG=$runtime/client.conf
printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
cleanup() {
  # A run that stopped early has not shown what the application's processes wrote yet.
  if [ -n "${app_log:-}" ] && [ -z "${app_log_shown:-}" ] && [ -s "$app_log" ]; then
    echo "the application's processes wrote:"
    cat "$app_log"
  fi
  "$wineserver" -k >/dev/null 2>&1 || true
  # Wine's processes and the sound server still write into the runtime folder while they go
  # down; removing it under them fails with "Directory not empty" after a passed test.
  timeout 20 "$wineserver" -w >/dev/null 2>&1 || true
  if [ -n "$app_pid" ]; then wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -f "$runtime/pulse/pid" ]; then
    local pulse_pid
    pulse_pid=$(cat "$runtime/pulse/pid")
    kill "$pulse_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pulse_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$runtime" 2>/dev/null || { sleep 1; rm -rf "$runtime" || true; }
}
trap cleanup EXIT

start_private_xvfb "$desktop_size"
use_virtual_desktop "$wine" "$wineserver" "$desktop_size"
"$wineserver" -k >/dev/null 2>&1 || true

exe_args=()
case $mode in
  gallery) exe=$bin/tessaron_shell_gallery.exe ;;
  settings) exe=$bin/tessaron_settings_gallery.exe ;;
  sessions) exe=$bin/tessaron_sessions_gallery.exe ;;
  gain)
    exe=$bin/tessaron_gain_gallery.exe
    gain_log=$shots/gain-passes.log
    rm -f "$gain_log"
    exe_args=("$(winpath "$gain_log")")
    "$wine" reg delete 'HKCU\Software\Tessaron\MicrophoneGain' /f >/dev/null 2>&1 || true
    "$wine" reg delete 'HKCU\Software\Tessaron\MicrophoneLevel' /f >/dev/null 2>&1 || true
    ;;
  quick)
    exe=$bin/tessaron_quick_gallery.exe
    quick_log=$shots/quick-actions.log
    rm -f "$quick_log"
    export TESSARON_QUICK_LOG=$(winpath "$quick_log")
    ;;
  *) exe=$bin/Tessaron.exe ;;
esac

if [ "$mode" = settings ]; then
  # The appearance setup runs a stand-in where Windows keeps PowerShell; it waits until it is
  # cancelled or told to finish, and then writes a prepared root with a stand-in Windhawk.
  ps_dir=$prefix/drive_c/windows/system32/WindowsPowerShell/v1.0
  mkdir -p "$ps_dir"
  [ -e "$ps_dir/powershell.exe.wine" ] || cp "$ps_dir/powershell.exe" "$ps_dir/powershell.exe.wine" 2>/dev/null || true
  cp "$bin/appearance_powershell_standin.exe" "$ps_dir/powershell.exe"
  export WINEDLLOVERRIDES="mscoree,mshtml=;powershell.exe=n"
  work=$(mktemp -d)
  go_file=$work/go
  export TESSARON_STANDIN_MODE=wait TESSARON_STANDIN_GO=$(winpath "$go_file")
  export TESSARON_STANDIN_ROOT='%LOCALAPPDATA%\Programs\Tessaron-Appearance'
  export TESSARON_STANDIN_WINDHAWK=$(winpath "$bin/appearance_windhawk_standin.exe")
  export TESSARON_WINDHAWK_LOG=$(winpath "$work/windhawk.log")
  find "$prefix/drive_c/users" -maxdepth 5 -name Tessaron-Appearance -type d -exec rm -rf {} + 2>/dev/null || true
  "$wine" reg delete 'HKCU\Software\Tessaron' /v AppearancePath /f >/dev/null 2>&1 || true
  "$wine" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Tessaron /f >/dev/null 2>&1 || true
  # The quick actions' test area writes what reached it here (quick_steps.sh).
  quick_log=$shots/settings-quick.log
  rm -f "$quick_log"
  export TESSARON_QUICK_LOG=$(winpath "$quick_log")
  "$wineserver" -k >/dev/null 2>&1 || true
fi
# No work directory of the setup is left in the temporary folder.
no_work_dirs() { [ -z "$(find "$prefix/drive_c" -maxdepth 7 -type d -name 'Tessaron-{*}' 2>/dev/null)" ]; }
case $mode in
  devices*|quick)
    source "$(dirname "$0")/../../../devices/tests/gui/pulse_devices.sh"
    start_pulse
    # Defaults chosen by an earlier run that stopped early would follow this one.
    for value in DefaultOutput DefaultInput; do
      "$wine" reg delete 'HKCU\Software\Wine\Drivers\winepulse.drv' /v $value /f >/dev/null 2>&1 || true
    done
    ;;
esac
# Every mode starts with the microphone key off, whatever an earlier mode left in the prefix.
"$wine" reg delete 'HKCU\Software\Tessaron' /v MicMuteKey /f >/dev/null 2>&1 || true
exe_win=$(winpath "$exe")

# --- screenshots ------------------------------------------------------------------------
popup_rect=""
read_popup_rect() { popup_rect=$(probe expect-popup | sed -n 's/.* rect=\([-0-9,]*\) .*/\1/p'); }

# shot NAME BACKGROUND_HEX: waits until the popup's corner shows the expected background
# (the repaint reached the X server), then keeps the picture if it has the desktop's size and
# is not blank.
shot() {
  local name=$1 want=$2 file="$shots/$mode-$1.png" l t r b x y got size colours
  read_popup_rect
  IFS=, read -r l t r b <<<"$popup_rect"
  x=$((l + 6)); y=$((t + 6))
  for _ in $(seq 1 100); do
    import -window root -display "$display" "$file" 2>/dev/null || true
    if [ -s "$file" ]; then
      got=$(convert "$file" -format "%[hex:p{$x,$y}]" info: 2>/dev/null | cut -c1-6)
      [ "$got" = "$want" ] && break
    fi
    sleep 0.1
  done
  size=$(identify -format '%wx%h' "$file")
  colours=$(identify -format '%k' "$file")
  echo "screenshot $file: $size, $colours colours, popup corner #$got"
  [ "$size" = "$desktop_size" ] && [ "$got" = "$want" ] && [ "$colours" -gt 8 ]
}
LIGHT=FBFBF9
DARK=1D2123

# footer_change_on_click X Y TAG: clicks at (X, Y) on the screen and prints how many pixels of
# the popup's footer the click changed (the status line shows there); fails without a popup.
footer_change_on_click() {
  local x=$1 y=$2 tag=$3 pl pt pr pb footer
  read_popup_rect || return 1
  [[ $popup_rect =~ ^-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+$ ]] || return 1
  IFS=, read -r pl pt pr pb <<<"$popup_rect"
  footer=$((pr - pl - 40))x30+$((pl + 16))+$((pb - 38))
  import -window root -display "$display" -crop "$footer" "$shots/$mode-$tag-footer-before.png"
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
  import -window root -display "$display" -crop "$footer" "$shots/$mode-$tag-footer-after.png"
  compare -metric AE "$shots/$mode-$tag-footer-before.png" "$shots/$mode-$tag-footer-after.png" null: 2>&1 | cut -d' ' -f1 || true
}

# --- the first instance -----------------------------------------------------------------
# What Wine says about the application's processes: a crash in a thread the checks do not
# look at (say, a library's worker) shows there even when every check ran before it.
# The application also runs with Wine's trace of its window-system events (a few hundred
# lines): when a check fails, the windows' maps and the keyboard focus show what happened.
app_log=$shots/$mode-app-stderr.txt
: >"$app_log"
start_app() {
  WINEDEBUG=${TESSARON_WINEDEBUG:--all,+event} "$wine" "$exe" "${exe_args[@]}" 2>>"$app_log" &
  app_pid=$!
}
start_app
check "first instance creates its window" probe wait-window 60000
check "the popup is hidden at start" probe expect-hidden
# The pointer rests in the top-left corner, away from the popup, so that no card shows hover.
check "park the pointer" probe park-cursor

if [ "$mode" = product ]; then
  check "--background second start exits 0" probe start 30000 0 "$exe_win" "--background"
  check "--BACKGROUND second start exits 0" probe start 30000 0 "$exe_win" "--BACKGROUND"
  # A negative check: the popup must stay hidden for a while after both starts posted nothing.
  check "no popup after --background" bash -c "! '$wine' '$bin/shell_probe.exe' wait-visible 1 1500 >/dev/null"
  check "--voice helper exits 87 without touching the first instance" probe start 30000 87 "$exe_win" "--voice x"
  check "--voice without blank is a second start" probe start 30000 0 "$exe_win" "--voice"
  check "that start opened the popup" probe wait-visible 1 10000
fi

case $mode in
  product)
    "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' /v AppsUseLightTheme \
      /t REG_DWORD /d 1 /f >/dev/null
    check "hide before the plain second start" probe close
    check "popup hidden" probe wait-visible 0 10000
    check "second start without arguments exits 0" probe start 30000 0 "$exe_win" ""
    check "the first instance shows its popup" probe wait-visible 1 10000
    check "popup class, title, styles and placement on Devices" probe expect-popup "Настройки Tessaron"
    check "keyboard start focuses the navigation button" bash -c "'$wine' '$bin/shell_probe.exe' focus | grep -q 'focus_id=210 '"
    check "Devices, light" shot devices-light $LIGHT
    check "switch to dark" probe theme dark
    check "Devices, dark" shot devices-dark $DARK
    check "navigation button opens Settings" probe click 210
    check "Settings page" probe expect-popup "Вернуться к звуку"
    check "Settings, dark" shot settings-dark $DARK
    check "switch to light" probe theme light
    check "Settings, light" shot settings-light $LIGHT
    check "back to Devices" probe click 210
    check "Devices page again" probe expect-popup "Настройки Tessaron"
    check "hide before the trailing-blank start" probe close
    check "popup hidden again" probe wait-visible 0 10000
    check "'--background ' with a trailing blank is an ordinary second start" probe start 30000 0 "$exe_win" "--background "
    check "and opens the popup" probe wait-visible 1 10000
    check "hide before clicking the icon" probe close
    check "popup hidden before the click" probe wait-visible 0 10000
    # The notification area sits at the right end of the taskbar at the bottom of the desktop.
    IFS=x read -r desk_w desk_h <<<"$desktop_size"
    xdotool mousemove $((desk_w - 10)) $((desk_h - 10)) click 1
    check "a click on the notification icon opens the popup" probe wait-visible 1 10000
    check "on the Devices page" probe expect-popup "Настройки Tessaron"
    check "hide before the secondary click" probe close
    check "popup hidden before the secondary click" probe wait-visible 0 10000
    xdotool mousemove $((desk_w - 10)) $((desk_h - 10)) click 3
    check "a secondary click on the icon opens the popup" probe wait-visible 1 10000
    check "on the Settings page" probe expect-popup "Вернуться к звуку"
    check "icon screenshot with the settings page" shot icon-settings-light $LIGHT
    xdotool mousemove 100 100 click 1
    check "a click elsewhere deactivates and hides the popup" probe wait-visible 0 10000
    ;;
  narrow)
    check "second start exits 0" probe start 30000 0 "$exe_win" ""
    check "popup visible" probe wait-visible 1 10000
    check "popup shrinks to the work area less the margins" probe expect-popup "Настройки Tessaron"
    check "stacked Devices page, light" shot devices-stacked-light $LIGHT
    check "switch to dark" probe theme dark
    check "stacked Devices page, dark" shot devices-stacked-dark $DARK
    ;;
  settings)
    source "$(dirname "$0")/settings_steps.sh"
    ;;
  devices|devices-narrow)
    source "$(dirname "$0")/../../../devices/tests/gui/device_steps.sh"
    ;;
  gain)
    source "$(dirname "$0")/../../../devices/tests/gui/gain_steps.sh"
    ;;
  quick)
    source "$(dirname "$0")/../../../devices/tests/gui/quick_steps.sh"
    ;;
  sessions)
    source "$(dirname "$0")/../../../devices/tests/gui/session_steps.sh"
    ;;
  gallery)
    check "show" probe show
    check "popup visible" probe wait-visible 1 10000
    for theme in light dark; do
      want=$LIGHT; [ $theme = dark ] && want=$DARK
      check "theme $theme" probe theme $theme
      check "to Settings" probe click 210
      check "Settings with every item kind ($theme)" probe expect-popup "Вернуться к звуку"
      if [ $theme = light ]; then
        # Keys go through the X server into Wine, as a user's would.
        check "the navigation button keeps the focus after the switch" probe wait-focus 210 5000
        xdotool key Tab
        check "Tab from the navigation button wraps to the first enabled item" probe wait-focus 904 5000
        xdotool key shift+Tab
        check "Shift+Tab from the first item goes to the navigation button" probe wait-focus 210 5000
        xdotool key Tab Tab
        check "Tab skips the disabled switch" probe wait-focus 230 5000
        check "park the pointer" probe park-cursor
      fi
      check "gallery settings, $theme" shot settings-$theme $want
      check "open the voice page" probe click 901
      check "Voice page" probe expect-popup "Вернуться к звуку"
      check "gallery voice, $theme" shot voice-$theme $want
      check "open the profile choice" probe click 411
      check "ProfileChoice page" probe expect-popup "К улучшению голоса"
      check "choose a profile" probe click 922
      check "gallery profile choice, $theme" shot profile-$theme $want
      if [ $theme = light ]; then
        xdotool key Escape
        check "Escape on the profile choice goes back" probe wait-focus 411 5000
      else
        check "back from the profile choice" probe click 210
      fi
      check "back on Voice with the profile item focused" bash -c "'$wine' '$bin/shell_probe.exe' focus | grep -q 'focus_id=411 '"
      check "back from Voice" probe click 210
      check "Devices page" probe expect-popup "Настройки Tessaron"
      check "gallery devices with the unplugged-microphone message, $theme" shot devices-$theme $want
      check "to Settings again" probe click 210
      check "open the gain page" probe click 902
      check "MicrophoneGain page" probe expect-popup "Вернуться к звуку"
      check "gallery gain, $theme" shot gain-$theme $want
      check "back to Devices" probe click 210
    done
    check "keyboard mode again: the open popup stays on the screen" probe reshow
    check "focus on the navigation button" probe wait-focus 210 5000
    xdotool key Escape
    check "Escape on Devices hides the popup" probe wait-visible 0 5000
    ;;
esac

if [ "$mode" = narrow ] || [ "$mode" = devices-narrow ]; then
  check "the end of the logon session ends the process with code 0" probe end-session 30000
elif [ "$mode" = settings ]; then
  check "the exit item ends the application" probe click 234
else
  check "ExitRequest ends the process with code 0" probe exit-request 30000
fi
app_rc=0
wait "$app_pid" || app_rc=$?
app_pid=""
check "the wine process of the first instance ended with 0" test "$app_rc" -eq 0
is_trace='^([0-9.]+:)?[0-9a-f]{4}:trace:'
if grep -Evq "$is_trace" "$app_log"; then echo "the application's processes wrote:"; grep -Ev "$is_trace" "$app_log"; fi
if [ "$failures" -gt 0 ]; then
  echo "the window system's maps and focus changes (Wine's trace):"
  grep -E 'MapNotify|UnmapNotify|Focus(In|Out)|lost focus' "$app_log" | grep -v call_event_handler || true
fi
app_log_shown=1
check "no unhandled exception in the application" bash -c "! grep -q 'Unhandled' '$app_log'"
if [ "$mode" = devices ]; then check_device_objects; fi

echo "$mode: $failures failed"
[ "$failures" -eq 0 ]
