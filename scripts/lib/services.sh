# Private services for tests, sourced by scripts/test and scripts/bench.
# Everything lives under one temporary folder and is stopped by services_stop.
# Each start_* exports what clients need (DISPLAY, DBUS_SESSION_BUS_ADDRESS,
# PULSE_SERVER) and is a no-op when already started.

services_init() {
  TESSARY_SERVICES_DIR=$(mktemp -d /tmp/tessary-services.XXXXXX)
  export TESSARY_SERVICES_DIR
  _tessary_pids=()
}

services_stop() {
  local pid
  # The clock's player ends before its sound server, or it reports the lost connection.
  if [ -n "${_tessary_clock:-}" ]; then
    kill "$_tessary_clock" 2>/dev/null || true
    wait "$_tessary_clock" 2>/dev/null || true
  fi
  for pid in "${_tessary_pids[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  if [ -n "${PULSE_SERVER:-}" ] && [ -n "${_tessary_pulse:-}" ]; then
    pactl exit >/dev/null 2>&1 || true
  fi
  sleep 0.2
  for pid in "${_tessary_pids[@]:-}"; do
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  done
  [ -n "${TESSARY_SERVICES_DIR:-}" ] && rm -rf "$TESSARY_SERVICES_DIR"
}

# An X server (Xvfb) with a 1920x1080 screen, for windows, hot keys and the clipboard.
# The server takes the first free display number itself (-displayfd) and
# writes it once it listens: a number chosen here from the free-looking ones
# could be taken meanwhile by another run's server, and the tests would then
# draw, grab keys and take the focus on a display that is not theirs.
start_x11() {
  [ -n "${_tessary_x11:-}" ] && return 0
  local number_pipe log n=""
  number_pipe=$(mktemp -u "$TESSARY_SERVICES_DIR/x11-number.XXXXXX")
  log=$(mktemp "$TESSARY_SERVICES_DIR/xvfb.XXXXXX")
  mkfifo "$number_pipe"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_pipe" >"$log" 2>&1 &
  _tessary_pids+=($!)
  # The number, or the end of the pipe when the server stopped first.
  read -r n <"$number_pipe" || true
  rm -f "$number_pipe"
  if [ -z "$n" ]; then
    echo "services: could not start Xvfb" >&2
    cat "$log" >&2
    return 1
  fi
  mv "$log" "$TESSARY_SERVICES_DIR/xvfb-$n.log"
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  _tessary_x11=1
  echo "services: X server on $DISPLAY"
}

# An EWMH window manager (openbox) on the test X server, for tests where
# stacking, focus or workspaces matter. Starts the X server first.
start_wm() {
  [ -n "${_tessary_wm:-}" ] && return 0
  start_x11 || return 1
  # A configuration of its own: no key bindings (the default ones take
  # Alt+Space and other keys the hot-key tests grab), click to focus.
  cat >"$TESSARY_SERVICES_DIR/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>2</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
XML
  local log="$TESSARY_SERVICES_DIR/openbox-${DISPLAY#:}.log"
  openbox --sm-disable --config-file "$TESSARY_SERVICES_DIR/openbox.xml" >"$log" 2>&1 &
  _tessary_pids+=($!)
  local i
  for i in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      _tessary_wm=1
      echo "services: window manager on $DISPLAY"
      return 0
    fi
    sleep 0.1
  done
  echo "services: openbox did not start" >&2
  cat "$log" >&2
  return 1
}

# `count` X servers, each with openbox when `wm` is given, for tests that run
# side by side each on a display of its own. TESSARY_DISPLAYS lists them (by
# number, as CTest resources name them); DISPLAY stays the first.
start_displays() {
  local count=$1 wm=${2:-} first="" i
  TESSARY_DISPLAYS=""
  for i in $(seq 1 "$count"); do
    _tessary_x11="" _tessary_wm=""
    start_x11 || return 1
    if [ -n "$wm" ]; then start_wm || return 1; fi
    first=${first:-$DISPLAY}
    TESSARY_DISPLAYS="$TESSARY_DISPLAYS ${DISPLAY#:}"
  done
  export DISPLAY=$first TESSARY_DISPLAYS
}

# A private D-Bus session bus with an unlocked gnome-keyring (Secret Service).
start_secrets() {
  [ -n "${_tessary_secrets:-}" ] && return 0
  local dir="$TESSARY_SERVICES_DIR/secrets"
  mkdir -p "$dir/home" "$dir/data"
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 --nopidfile \
    2>"$dir/dbus.pid" | head -n1)
  _tessary_pids+=($(cat "$dir/dbus.pid"))
  export DBUS_SESSION_BUS_ADDRESS="$address"
  local out
  out=$(echo -n tessary-test | HOME="$dir/home" XDG_DATA_HOME="$dir/data" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null || true)
  local pid
  pid=$(echo "$out" | sed -n 's/^GNOME_KEYRING_PID=//p')
  [ -n "$pid" ] && _tessary_pids+=("$pid")
  _tessary_secrets=1
  echo "services: secret service on $DBUS_SESSION_BUS_ADDRESS"
}

# A private PulseAudio server with a virtual microphone "vmic" (fed through the
# sink "vmic_sink") and a speaker "vspeaker", both the defaults.
start_pulse() {
  [ -n "${_tessary_pulse:-}" ] && return 0
  local dir="$TESSARY_SERVICES_DIR/pulse"
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/runtime" pulseaudio --daemonize=yes -n --exit-idle-time=-1 \
    --disallow-exit=no --use-pid-file=yes \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    --load="module-null-sink sink_name=vspeaker rate=48000" \
    --load="module-null-sink sink_name=vmic_sink rate=48000 channels=1" \
    --load="module-remap-source master=vmic_sink.monitor source_name=vmic" \
    --load="module-always-sink" >"$dir/pulse.log" 2>&1 || { echo "services: pulseaudio failed" >&2; cat "$dir/pulse.log" >&2; return 1; }
  export PULSE_SERVER="unix:$dir/native"
  local i
  for i in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl set-default-sink vspeaker
  pactl set-default-source vmic
  # Keep the microphone's sink clocked so the source always delivers audio.
  pacat -p -d vmic_sink --latency-msec=20 --format=s16le --rate=48000 --channels=1 /dev/zero &
  _tessary_clock=$!
  _tessary_pids+=($!)
  # A fresh remap source delivers its first audio only after its latency
  # (about 2 s): open it once now, so a test's first capture starts at once.
  timeout 20 parec -d vmic --latency-msec=50 --raw 2>/dev/null | head -c 9600 >/dev/null || true
  local ppid
  ppid=$(cat "$dir/runtime/pid" 2>/dev/null || true)
  [ -n "$ppid" ] && _tessary_pids+=("$ppid")
  _tessary_pulse=1
  echo "services: sound server on $PULSE_SERVER"
}
