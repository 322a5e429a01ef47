#!/usr/bin/env bash
# Lays out the demo installation once: a program folder with docs/, the three
# enciphered data files (made from the project's test data with a fresh key file) and
# an EHAM airport file with stands; a simulator installation "Prepar3D v5" with a
# SimObjects tree of aircraft.cfg liveries; the stand-in simulator's world file (the
# user parked at Amsterdam Schiphol, with a trace file); an application-data folder
# with the settings that name the liveries folder (and a fixed range of 40 nm, so that the
# scenario's arrivals are in range of the parked user aircraft), the registry stand-in's file that
# names the simulator's install path, and the mark of RealTraffic installed on this PC.
#
#   tools/demo/make_demo.sh ENCIPHER DEMO_FOLDER [PORT]
#
# ENCIPHER is the ovd-encipher program; PORT the TCP port of the RealTraffic link
# (default 10747). Nothing is done when DEMO_FOLDER holds a finished installation; a
# half-made one is made anew.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 ENCIPHER DEMO_FOLDER [PORT]" >&2
  exit 2
fi
encipher=$(realpath "$1")
demo=$2
port=${3:-10747}
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tools/demo"

if [ -e "$demo/.complete" ]; then
  exit 0
fi
rm -rf "$demo"
mkdir -p "$demo"
demo=$(realpath "$demo")

install="$demo/install"
sim="$demo/sim/Prepar3D v5"
appdata="$demo/appdata"

# ---- The program folder ----------------------------------------------------------------
mkdir -p "$install/docs" "$install/input" "$install/airports/my_thirdparty"
cp "$here/README.txt" "$install/docs/README.txt"
"$encipher" --new-key "$install/input/data.key" >/dev/null
"$encipher" --key "$install/input/data.key" "$root/tests/data/dbase_small.xml" "$install/input/dbase.enc" >/dev/null
"$encipher" --key "$install/input/data.key" "$root/tests/data/airports_openflights.xml" \
  "$install/input/airports.enc" >/dev/null
"$encipher" --key "$install/input/data.key" "$here/AIG-regcodes.xml" "$install/input/AIG-regcodes.enc" >/dev/null
cp "$here/EHAM.xml" "$install/airports/my_thirdparty/EHAM.xml"

# ---- The simulator installation ----------------------------------------------------------
mkdir -p "$sim/Scenery/World" "$sim/SimObjects/Airplanes"

# make_aircraft FOLDER ATC_MODEL SIM "TITLE|AIRLINE|REGISTRATION" ...
make_aircraft() {
  local folder="$sim/SimObjects/Airplanes/$1" model=$2 simname=$3
  shift 3
  mkdir -p "$folder/model"
  : >"$folder/$simname.air"
  {
    printf '[General]\natc_model=%s\n\n' "$model"
    local n=0 entry title airline registration texture
    for entry in "$@"; do
      IFS='|' read -r title airline registration <<<"$entry"
      texture=$(printf '%s' "$airline" | tr '[:upper:]' '[:lower:]')$n
      mkdir -p "$folder/texture.$texture"
      printf '[fltsim.%d]\ntitle=%s\nsim=%s\nmodel=\ntexture=%s\natc_parking_codes=%s\n' \
        "$n" "$title" "$simname" "$texture" "$airline"
      [ -n "$registration" ] && printf 'atc_id=%s\n' "$registration"
      printf '\n'
      n=$((n + 1))
    done
  } >"$folder/aircraft.cfg"
}

make_aircraft "Demo B738" B738 b738 \
  "Demo Boeing 737-800 KLM|KLM|PH-BXA" \
  "Demo Boeing 737-800 Transavia|TRA|PH-HSJ"
make_aircraft "Demo A320" A320 a320 \
  "Demo Airbus A320 Lufthansa|DLH|D-AIPA" \
  "Demo Airbus A320 British Airways|BAW|"
make_aircraft "Demo B77W" B77W b77w "Demo Boeing 777-300ER KLM|KLM|PH-BVA"
make_aircraft "Demo E190" E190 e190 "Demo Embraer 190 KLM|KLM|PH-EZA"
make_aircraft "Demo B744" B744 b744 "Demo Boeing 747-400 KLM|KLM|"

# The stand-in simulator: the user aircraft parked at a stand of Schiphol's D pier.
cat >"$demo/sim/world.txt" <<EOF
# The demo's stand-in simulator (see docs/simulator-standin.md).
simulator = Prepar3D v5
version = 5.4.9.28482
frame_rate = 30
paused = 0
ground_elevation_ft = -11
user_title = Demo Boeing 737-800 Stand-in
user_atc_model = B738
user_atc_id = PH-SIM
user_position = 52.30840, 4.76150, -11, 270
user_on_ground = 1
user_ground_speed_kt = 0
trace = trace.csv
EOF

# ---- The application-data folder -----------------------------------------------------------
mkdir -p "$appdata/Nimbara_P3D" "$appdata/InsideSystems"
: >"$appdata/InsideSystems/RealTraffic.jar"
cat >"$appdata/Nimbara_P3D/parameters.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<root>
  <parameters>
    <parameter name="PROGRAM_VERSION" value="12.5.1" />
    <parameter name="SCAN_LIVERIES" value="true" />
    <parameter name="SCAN_AIRPORTS" value="false" />
    <parameter name="PORT_NUMBER" value="$port" />
    <parameter name="AUTO_RANGE" value="false" />
    <parameter name="RANGE" value="40" />
    <parameter name="lfolder0" value="$sim/SimObjects/Airplanes" />
  </parameters>
</root>
EOF
cat >"$appdata/Nimbara_P3D/registry.txt" <<EOF
# The registry stand-in (platform/win32/registry.h): the simulator's install path.
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]
SetupPath = $sim/
EOF

touch "$demo/.complete"
echo "demo installation laid out in $demo"
