#!/usr/bin/env python3
"""Plays an NMEA 0183 log through gpsfake (gpsd) and prints what gpsd
reports last, one line per satellite and one for the fix mode:
    sat PRN EL AZ SS USED
    mode N
Usage: sky_oracle.py LOG PORT"""
import json
import subprocess
import sys
import time

log, port = sys.argv[1], sys.argv[2]
fake = subprocess.Popen(["gpsfake", "-1", "-q", "-P", port, "-c", "0.01", log],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    lines = []
    for _ in range(50):
        time.sleep(0.2)
        p = subprocess.run(["gpspipe", "-w", "-n", "30", "localhost:" + port],
                           capture_output=True, text=True, timeout=20)
        if p.returncode == 0 and '"SKY"' in p.stdout:
            lines = p.stdout.splitlines()
            break
    sky = None
    mode = 0
    for line in lines:
        m = json.loads(line)
        if m.get("class") == "SKY" and m.get("satellites"):
            sky = m
        if m.get("class") == "TPV":
            mode = m.get("mode", 0)
    for s in (sky or {}).get("satellites", []):
        print("sat %d %d %d %d %d" % (s["PRN"], round(s.get("el", 0)), round(s.get("az", 0)),
                                      round(s.get("ss", 0)), 1 if s.get("used") else 0))
    print("mode %d" % mode)
finally:
    fake.terminate()
    try:
        fake.wait(timeout=5)
    except subprocess.TimeoutExpired:
        fake.kill()
        fake.wait()
