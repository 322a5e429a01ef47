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
