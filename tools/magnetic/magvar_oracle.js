#!/usr/bin/env node
// The magnetic variation tests' oracle: the World Magnetic Model 2025 as the
// npm package magvar computes it (installed beside this script by
// scripts/install-deps from package-lock.json), independent of the unit's
// synthesis and of the package its coefficient table came from.
//
// Reads lines "latitude longitude date" (degrees, north and east positive;
// an ISO date-time in UTC) on standard input and writes for each the
// declination in degrees, east positive, at sea level, one line each.
'use strict';

const { magvar } = require('magvar');

const out = [];
for (const line of require('fs').readFileSync(0, 'utf8').split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields.length !== 3) continue;
    const when = new Date(fields[2]);
    if (Number.isNaN(when.getTime())) {
        console.error(`magvar_oracle: not a date: ${fields[2]}`);
        process.exit(1);
    }
    out.push(String(magvar(Number(fields[0]), Number(fields[1]), 0, when)));
}
process.stdout.write(out.join('\n') + '\n');
