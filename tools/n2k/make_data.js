#!/usr/bin/env node
// Writes the fixtures of the PGN decoding tests: messages of the decoded
// data PGNs encoded by canboatjs, decoded again by its analyzer
// (--no-enums), and the values the unit must store, converted here from
// the analyzer's fields (SI units) to the unit's display units:
//   decode.log     candump -L of every message (source 30); 127498 is left
//                  out (the analyzer does not read it back) and tested by hand
//   decode.json    the analyzer's JSON, one object a line
//   decode.expect  per message "M PGN HEX", then per value
//                  "V DATAID INSTANCE VALID VALUE TOLERANCE" (device PGNs),
//                  "G FIELD VALUE TOLERANCE" (GNSS PGNs) or "A FIELD" (a
//                  GNSS field the analyzer found not available: the unit's
//                  field keeps the value it had)
// The device messages all come from one device, so a message whose fields
// are not available follows one that gave them values.
// Usage: node make_data.js OUTDIR   (from tools/n2k after npm ci)
'use strict'
const fs = require('fs')
const path = require('path')
const { execFileSync } = require('child_process')
const { toPgn, pgnToCandump3 } = require('@canboat/canboatjs')

const out = process.argv[2] || path.join(__dirname, '..', '..', 'tests', 'nmea2000', 'data')
const FT = 3.2808398950131235
const KN = 1.9438444924465887
const PSI = 0.00014503773773017476
const GAL = 264.172052
const C = (k) => k - 273.15
// The analyzer gives durations as "H:MM:SS".
const hours = (t) => t === undefined ? undefined : t.split(':').map(Number).reduce((a, x) => a * 60 + x) / 3600

// Each case: the message, and how the unit's values follow from the
// analyzer's fields f (undefined when not available).
const cases = [
  { m: { pgn: 128267, fields: { SID: 1, Depth: 10.5, Offset: 0.5 } },
    v: (f) => [[34, 0, f.Depth, (f.Depth + (f.Offset ?? 0)) * FT, 0.01 * FT]] },
  { m: { pgn: 128267, fields: { SID: 1, Depth: 3.2 } },
    v: (f) => [[34, 0, f.Depth, (f.Depth + (f.Offset ?? 0)) * FT, 0.01 * FT]] },
  { m: { pgn: 128259, fields: { SID: 0, 'Speed Water Referenced': 2.57, 'Speed Ground Referenced': 3.0 } },
    v: (f) => [[85, 0, f['Speed Water Referenced'], f['Speed Water Referenced'] * KN, 0.01 * KN],
      [86, 0, f['Speed Ground Referenced'], f['Speed Ground Referenced'] * KN, 0.01 * KN]] },
  { m: { pgn: 127488, fields: { Instance: 0, Speed: 1800.25, 'Boost Pressure': 150000, 'Tilt/Trim': 12 } },
    v: (f) => [[41, 0, f.Speed, f.Speed, 1], [42, 0, f['Boost Pressure'], f['Boost Pressure'] * PSI, 100 * PSI],
      [43, 0, f['Tilt/Trim'], f['Tilt/Trim'], 1]] },
  { m: { pgn: 127489, fields: { Instance: 1, 'Oil pressure': 300000, 'Oil temperature': 360.5, Temperature: 355.25,
    'Alternator Potential': 13.8, 'Fuel Rate': 20.5, 'Total Engine hours': 36000, 'Coolant Pressure': 100000,
    'Fuel Pressure': 400000, 'Engine Load': 55, 'Engine Torque': 60 } },
    v: (f) => [[44, 1, f['Oil pressure'], f['Oil pressure'] * PSI, 100 * PSI],
      [45, 1, f['Oil temperature'], C(f['Oil temperature']), 0.1], [46, 1, f.Temperature, C(f.Temperature), 0.01],
      [47, 1, f['Alternator Potential'], f['Alternator Potential'], 0.01],
      [48, 1, f['Fuel Rate'], f['Fuel Rate'] * 0.001 * GAL, 0.0001 * GAL],
      [51, 1, f['Total Engine hours'], hours(f['Total Engine hours']), 1 / 3600],
      [52, 1, f['Coolant Pressure'], f['Coolant Pressure'] * PSI, 100 * PSI],
      [53, 1, f['Fuel Pressure'], f['Fuel Pressure'] * PSI, 1000 * PSI],
      [49, 1, f['Engine Load'], f['Engine Load'], 1], [50, 1, f['Engine Torque'], f['Engine Torque'], 1]] },
  ...[0, 1, 2, 3, 4, 5, 6].map((type) => ({
    m: { pgn: 127505, fields: { Instance: 2, Type: type, Level: 62.5, Capacity: 150 } },
    v: (f) => [[55 + 2 * f.Type, f.Instance, f.Level, f.Level, 0.004],
      [56 + 2 * f.Type, f.Instance, f.Capacity, f.Capacity * 0.001 * GAL, 0.0001 * GAL]],
  })),
  { m: { pgn: 127508, fields: { Instance: 1, Voltage: 12.6, Current: -3.5, Temperature: 298.15, SID: 0 } },
    v: (f) => [[73, 1, f.Voltage, f.Voltage, 0.01], [74, 1, f.Current, f.Current, 0.1],
      [75, 1, f.Temperature, C(f.Temperature), 0.01]] },
  { m: { pgn: 130310, fields: { SID: 0, 'Water Temperature': 290.15, 'Outside Ambient Air Temperature': 295.5,
    'Atmospheric Pressure': 101300 } },
    v: (f) => [[76, 0, f['Water Temperature'], C(f['Water Temperature']), 0.01],
      [77, 0, f['Outside Ambient Air Temperature'], C(f['Outside Ambient Air Temperature']), 0.01],
      [78, 0, f['Atmospheric Pressure'], f['Atmospheric Pressure'] * PSI, 100 * PSI]] },
  { m: { pgn: 130576, fields: { 'Port trim tab': 40, 'Starboard trim tab': 60 } },
    v: (f) => [[88, 0, f['Port trim tab'], f['Port trim tab'], 1], [89, 0, f['Starboard trim tab'], f['Starboard trim tab'], 1]] },
  ...[{ COG: 1.2345, SOG: 5.5 }, { COG: 1.2345 }, { SOG: 400 }].map((cs) => ({
    m: { pgn: 129026, fields: Object.assign({ SID: 0, 'COG Reference': 0 }, cs) },
    g: (f) => [f.COG === undefined ? ['cog'] : ['cog', f.COG, 0.0001],
      f.SOG === undefined ? ['sog'] : ['sog', f.SOG * KN, 0.01 * KN]],
  })),
  // Actual mode 2 is a 3D fix, 1 a 2D fix (the fix's 3D flag).
  ...[[2, 0.9], [1, 2.5]].map(([mode, hdop]) => ({
    m: { pgn: 129539, fields: { SID: 0, 'Desired Mode': 3, 'Actual Mode': mode, HDOP: hdop, VDOP: 1.4, TDOP: 1.1 } },
    g: (f) => [['hdop', f.HDOP, 0.01], ['vdop', f.VDOP, 0.01], ['tdop', f.TDOP, 0.01],
      ['fix3d', f['Actual Mode'] === 2 ? 1 : 0, 0]] })),
  ...[[10957, -33.856, -151.215], [11016, 48.5, -4.25]].map(([days, lat, lon]) => ({
    m: { pgn: 129029, fields: { SID: 0, Date: days, Time: 45296.5, Latitude: lat, Longitude: lon, Altitude: 25.5,
      'GNSS type': 0, Method: 2, Integrity: 0, 'Number of SVs': 9, HDOP: 0.8, PDOP: 1.5, 'Geoidal Separation': 4.25,
      'Reference Stations': 0 } },
    g: (f) => [['lat', f.Latitude * Math.PI / 180, 1e-12], ['lon', f.Longitude * Math.PI / 180, 1e-12],
      ['alt', (f.Altitude - f['Geoidal Separation']) * FT, 0.01 * FT], ['pdop', f.PDOP, 0.01],
      ['hour', 12, 0], ['minute', 34, 0], ['second', 56, 0],
      ...f.Date.split('.').map((x, k) => [['year', 'month', 'day'][k], Number(x), 0])],
  })),
  // The first satellite of the third message has no SNR (signal 0).
  ...[[18, 40], [5, 40], [3, undefined]].map(([n, snr]) => ({
    m: { pgn: 129540, fields: { SID: 0, 'Range Residual Mode': 0, 'Sats in View': n,
      list: Array.from({ length: n }, (_, k) => Object.assign({ PRN: k + 1, Elevation: 0.5, Azimuth: 1.0 + k * 0.1,
        'Range residuals': 0, Status: k % 6 }, k === 0 && snr === undefined ? {} : { SNR: (snr ?? 40) + k })) } },
    // A message shorter than its announced blocks stores no satellite.
    g: (f, length) => length < 3 + 12 * f['Sats in View'] ? [['sats', 0, 0]]
      : [['sats', Math.min(f['Sats in View'], 12), 0], ['prn1', f.list[0].PRN, 0], ['elev1', f.list[0].Elevation, 0.0001],
        ['snr1', f.list[0].SNR === undefined ? 0 : Math.trunc(f.list[0].SNR), 0]],
  })),
]
// Every device message again with only its instance, type and SID: all
// other fields go out as "not available" and must read as absent.
const keep = ['Instance', 'Type', 'SID']
for (const c of cases.filter((x) => x.v)) {
  const fields = Object.fromEntries(Object.entries(c.m.fields).filter(([k]) => keep.includes(k)))
  cases.push({ m: { pgn: c.m.pgn, fields }, v: c.v })
}

const hex = (b) => Buffer.from(b).toString('hex').toUpperCase()
const log = []
const expect = []
for (const c of cases) {
  const m = Object.assign({ src: 30, dst: 255, prio: 3 }, c.m)
  const bytes = toPgn(m)
  let payload = Buffer.from(bytes)
  if (c.m.pgn === 129540 && c.m.fields['Sats in View'] === 5) payload = payload.subarray(0, 40)  // announced 5, 40 bytes
  for (const line of pgnToCandump3(Object.assign({}, m))) log.push(line)
  c.payload = payload
}
fs.writeFileSync(path.join(out, 'decode.log'), log.join('\n') + '\n')
const analyzer = path.join(__dirname, 'node_modules', '.bin', 'analyzerjs')
const json = execFileSync(analyzer, ['--no-enums', '--file', path.join(out, 'decode.log')]).toString().trim().split('\n')
fs.writeFileSync(path.join(out, 'decode.json'), json.join('\n') + '\n')
const decoded = json.map((l) => JSON.parse(l))
cases.forEach((c, i) => {
  const f = decoded[i].fields
  expect.push(`M ${c.m.pgn} ${hex(c.payload)}`)
  if (c.v) for (const [id, inst, raw, value, tol] of c.v(f)) expect.push(`V ${id} ${inst} ${raw === undefined ? 0 : 1} ${raw === undefined ? 0 : value} ${tol}`)
  if (c.g) {
    for (const [name, value, tol] of c.g(f, c.payload.length)) {
      expect.push(value === undefined ? `A ${name}` : `G ${name} ${value} ${tol}`)
    }
  }
})
fs.writeFileSync(path.join(out, 'decode.expect'), expect.join('\n') + '\n')
