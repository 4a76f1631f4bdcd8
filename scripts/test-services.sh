# Services that the tests need, started for the test run and stopped after it.
# Sourced by scripts/test: start_test_services exports what the tests read, stop_test_services undoes it.
#
# The Secret Service test needs a real keyring: a private D-Bus session bus with an unlocked
# gnome-keyring daemon on it, in a throw-away home so that no user keyring is touched.

lockwren_services_dir=""
lockwren_dbus_pid=""
lockwren_keyring_pid=""

start_test_services() {
  lockwren_services_dir=$(mktemp -d "${TMPDIR:-/tmp}/lockwren-services.XXXXXX")
  mkdir -p "$lockwren_services_dir/home" "$lockwren_services_dir/data" "$lockwren_services_dir/runtime"
  chmod 700 "$lockwren_services_dir/runtime"

  local dbus_info
  dbus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || {
    echo "test-services: cannot start a D-Bus session bus" >&2
    rm -rf "$lockwren_services_dir"
    return 1
  }
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$dbus_info")
  lockwren_dbus_pid=$(sed -n 2p <<<"$dbus_info")

  # The keyring keeps its files under the throw-away home; an empty password creates and unlocks
  # the login keyring, which becomes the default collection.
  HOME="$lockwren_services_dir/home" XDG_DATA_HOME="$lockwren_services_dir/data" \
    XDG_RUNTIME_DIR="$lockwren_services_dir/runtime" \
    gnome-keyring-daemon --unlock --daemonize --components=secrets <<<"" >/dev/null 2>&1 || {
    echo "test-services: cannot start gnome-keyring-daemon" >&2
    stop_test_services
    return 1
  }

  # Wait until the daemon owns its bus name, so the first test does not race its start.
  local tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ]; then
      echo "test-services: the Secret Service did not appear on the session bus" >&2
      stop_test_services
      return 1
    fi
    sleep 0.1
  done
  # The daemon prints no process id when it daemonizes: ask the bus which process owns the name.
  lockwren_keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    sed -n 's/^ *uint32 //p' || true)
  # Tests that need the Secret Service fail here instead of skipping.
  export LOCKWREN_REQUIRE_SECRET_SERVICE=1
}

# Stops a process we started, unless its id has since gone to another program.
lockwren_stop_process() {
  local pid=$1 name=$2
  [ -n "$pid" ] || return 0
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    "$name"*) kill "$pid" 2>/dev/null || true ;;
  esac
}

stop_test_services() {
  lockwren_stop_process "$lockwren_keyring_pid" gnome-keyring
  lockwren_stop_process "$lockwren_dbus_pid" dbus-daemon
  if [ -n "$lockwren_services_dir" ]; then rm -rf "$lockwren_services_dir"; fi
  lockwren_keyring_pid=""
  lockwren_dbus_pid=""
  lockwren_services_dir=""
  unset LOCKWREN_REQUIRE_SECRET_SERVICE
  return 0
}
