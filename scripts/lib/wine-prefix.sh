# Shell functions for the scripts that run Windows programs under Wine (sourced).

# copy_prefix TEMPLATE PREFIX: a copy of a booted Wine prefix for one program of its own.
# Files are hard-linked (nothing writes into them in place); the registry, which the
# wineserver writes, and the small text files are copied.
copy_prefix() {
  local template=$1 prefix=$2
  rm -rf "$prefix"
  mkdir -p "$prefix"
  cp -al "$template/drive_c" "$prefix/"
  cp -a "$template/dosdevices" "$prefix/"
  find "$prefix/drive_c" -type f \( -iname '*.ini' -o -iname '*.inf' -o -iname '*.txt' \) \
    -exec sh -c 'for f; do cp --remove-destination "$f" "$f.tmp" && mv "$f.tmp" "$f"; done' sh {} +
  cp "$template"/*.reg "$template/.update-timestamp" "$prefix/"
}

# start_xvfb: starts an Xvfb of its own on a free display number, adds its process to the
# array `pids` and sets DISPLAY; waits until it takes clients.
start_xvfb() {
  local number
  for _ in $(seq 20); do
    number=$((400 + RANDOM % 500))
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
  done
  Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$number"
  for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
  done
}

# boot_prefix PREFIX: a new Wine prefix at PREFIX (wineboot -i), its wineserver ended.
boot_prefix() {
  WINEPREFIX="$1" wineboot -i >/dev/null 2>&1
  WINEPREFIX="$1" wineserver -w
}

# may_own_network: whether a program may get a network namespace of its own (as root,
# where unshare works).
may_own_network() {
  [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null
}

# in_own_network COMMAND...: COMMAND in a network namespace of its own, its loopback up.
# Wine's sockets are made by its wineserver, which starts inside with the program.
in_own_network() {
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

# stop_wine PREFIX...: at the end, the wineserver of each PREFIX that exists ended and
# every process in the array `pids` (the Xvfbs) killed.
stop_wine() {
  local p pid
  for p in "$@"; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -k 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
