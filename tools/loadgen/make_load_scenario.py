#!/usr/bin/env python3
"""Writes an ovd-rtpeer scenario of many aircraft around one point, for load runs.

    tools/loadgen/make_load_scenario.py [--aircraft 2000] [--interval 2] [--duration 60]
                                        [--lat 52.3086] [--lon 4.7639] [--radius-nm 40]
                                        [--seed 1] [--qnh 1013.2] OUT

Every aircraft flies a straight line at a steady altitude and speed from a seeded random
start inside the radius; each sends a report every `interval` seconds, the aircraft
spread evenly over the interval so that the datagrams come at a steady rate
(aircraft / interval a second). Aircraft numbers, callsigns and registrations are
distinct, so each datagram names one aircraft. The same seed writes the same file.
"""

import argparse
import math
import random
import sys

NM_PER_DEGREE = 60.0
TYPES = [("B738", "A3", "KLM"), ("A320", "A3", "EZY"), ("A20N", "A3", "DLH"), ("E190", "A3", "KLC"),
         ("B77W", "A5", "KLM"), ("A332", "A5", "DAL"), ("B789", "A5", "UAE"), ("CRJ9", "A2", "AFR")]
AIRPORTS = ["AMS", "LHR", "FRA", "CDG", "MAD", "FCO", "ZRH", "CPH", "OSL", "BCN"]


def datagram(number, lat, lon, alt, track, speed, callsign, actype, reg, origin, dest, category):
    # 29 fields, as the demo scenario: field 14 (time stamp) is replaced when sent.
    fields = ["RTTFC", str(number), f"{lat:.5f}", f"{lon:.5f}", str(int(alt)), "0", "1", f"{track:.1f}",
              str(int(speed)), callsign, actype, reg, origin, dest, "1700000000.000", "1", "1000", "adsb_icao",
              str(int(alt) + 75), str(int(speed) - 10), str(int(speed) + 5), "0.400", "0.0", "0.0",
              f"{(track - 1.2) % 360:.1f}", f"{track:.1f}", "0", "none", category]
    return ",".join(fields)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--aircraft", type=int, default=2000)
    parser.add_argument("--interval", type=float, default=2.0)
    parser.add_argument("--duration", type=float, default=60.0)
    parser.add_argument("--lat", type=float, default=52.3086)
    parser.add_argument("--lon", type=float, default=4.7639)
    parser.add_argument("--radius-nm", type=float, default=40.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--qnh", type=float, default=1013.2)
    args = parser.parse_args(argv)
    if args.aircraft < 1 or args.aircraft > 90000:
        parser.error("--aircraft must be 1 to 90000")
    if args.interval <= 0 or args.duration <= 0:
        parser.error("--interval and --duration must be above 0")
    if not (-80 <= args.lat <= 80 and -180 <= args.lon <= 180):
        parser.error("--lat must be -80 to 80, --lon -180 to 180")

    rng = random.Random(args.seed)
    cos_lat = math.cos(math.radians(args.lat))
    fleet = []
    for i in range(args.aircraft):
        actype, category, airline = TYPES[i % len(TYPES)]
        distance = args.radius_nm * math.sqrt(rng.random())
        bearing = rng.uniform(0, 2 * math.pi)
        fleet.append({
            "number": 4000000 + i,
            "lat": args.lat + distance * math.cos(bearing) / NM_PER_DEGREE,
            "lon": args.lon + distance * math.sin(bearing) / NM_PER_DEGREE / cos_lat,
            "alt": rng.randrange(3000, 38000, 100),
            "track": rng.uniform(0, 360),
            "speed": rng.randrange(180, 480),
            "callsign": f"{airline}{10000 + i}"[:8],
            "type": actype,
            "reg": f"PH-{i:05d}",
            "origin": AIRPORTS[i % len(AIRPORTS)],
            "dest": AIRPORTS[(i * 7 + 3) % len(AIRPORTS)],
            "category": category,
        })

    rounds = int(math.floor(args.duration / args.interval))
    step = args.interval / args.aircraft
    with open(args.out, "w", newline="\n") as out:
        out.write(f"# {args.aircraft} aircraft within {args.radius_nm} nm of {args.lat} {args.lon}, a report "
                  f"each every {args.interval} s for {args.duration} s (seed {args.seed})\n")
        out.write(f"0 QNH {args.qnh}\n")
        for r in range(rounds):
            for i, ac in enumerate(fleet):
                t = r * args.interval + i * step
                flown = ac["speed"] * t / 3600.0
                lat = ac["lat"] + flown * math.cos(math.radians(ac["track"])) / NM_PER_DEGREE
                lon = ac["lon"] + flown * math.sin(math.radians(ac["track"])) / NM_PER_DEGREE / cos_lat
                out.write(f"{t:.4f} " + datagram(ac["number"], lat, lon, ac["alt"], ac["track"], ac["speed"],
                                                 ac["callsign"], ac["type"], ac["reg"], ac["origin"], ac["dest"],
                                                 ac["category"]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
