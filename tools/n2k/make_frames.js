#!/usr/bin/env node
// Writes the NMEA 2000 test fixtures: candump -L logs of bus traffic that
// other devices send to the unit, encoded by canboatjs, and next to each log
// the messages as canboatjs's analyzer decodes them (--no-enums, one JSON
// object a line) plus an ".expect" file the C++ tests read: one line per
// message the unit should hand to its application,
//     PGN SOURCE HEXBYTES
// where HEXBYTES is the payload canboatjs encoded.
//
// Transport-protocol transfers (BAM and RTS/CTS) are cut into frames here
// from the payload canboatjs encodes, since canboatjs writes only single
// frames and fast packets.
//
// Usage: node make_frames.js OUTDIR   (from tools/n2k after npm ci)
'use strict'
const fs = require('fs')
const path = require('path')
const { execFileSync } = require('child_process')
const { toPgn, pgnToCandump3 } = require('@canboat/canboatjs')

const out = process.argv[2] || path.join(__dirname, '..', '..', 'tests', 'nmea2000', 'data')
fs.mkdirSync(out, { recursive: true })

// The unit's NAME for serial 0 (see the stack): other devices address it.
const UNIT = { address: 5 }

const NAME = (unique, fn, cls) => ({
  uniqueNumber: unique,
  manufacturerCode: 1857,
  deviceInstanceLower: 0,
  deviceInstanceUpper: 0,
  deviceFunction: fn,
  deviceClass: cls,
  systemInstance: 0,
  industryGroup: 4,
  arbitraryAddressCapable: 1,
})

let clock = 1000.0
const stamp = (line) => line.replace(/^\([0-9.]+\) \S+/, () => `(${(clock += 0.01).toFixed(6)}) can0`)
const hex = (b) => Buffer.from(b).toString('hex').toUpperCase()
const frame = (id, bytes) => `(${(clock += 0.01).toFixed(6)}) can0 ${id.toString(16).toUpperCase().padStart(8, '0')}#${hex(bytes)}`

// Transport frames of one payload from src: BAM to all, or RTS plus all
// data packets to dst (the test plays the CTS side).
function transport (pgn, src, dst, payload) {
  const lines = []
  const size = payload.length
  const packets = Math.floor((size - 1) / 7) + 1
  const pgnBytes = [pgn & 0xff, (pgn >> 8) & 0xff, (pgn >> 16) & 0xff]
  const control = dst === 255 ? 32 : 16
  lines.push(frame((0x18ec0000 | (dst << 8) | src) >>> 0, [control, size & 0xff, size >> 8, packets, 0xff, ...pgnBytes]))
  for (let p = 0; p < packets; p++) {
    const chunk = [...payload.slice(p * 7, p * 7 + 7)]
    while (chunk.length < 7) chunk.push(0xff)
    lines.push(frame((0x18eb0000 | (dst << 8) | src) >>> 0, [p + 1, ...chunk]))
  }
  return lines
}

const logs = {
  // Claims of two devices, a global ISO request for the claim and one to
  // the unit for its product information; a product information.
  network: () => {
    const lines = []
    const expect = []
    const claims = [[40, NAME(1001, 130, 120)], [41, NAME(1002, 145, 60)]]
    for (const [src, fields] of claims) {
      lines.push(...pgnToCandump3({ pgn: 60928, prio: 6, src, dst: 255, fields }).map(stamp))
      expect.push(`60928 ${src} ${hex(toPgn({ pgn: 60928, fields }))}`)
    }
    lines.push(...pgnToCandump3({ pgn: 59904, prio: 6, src: 40, dst: 255, fields: { pgn: 60928 } }).map(stamp))
    lines.push(...pgnToCandump3({ pgn: 59904, prio: 6, src: 41, dst: UNIT.address, fields: { pgn: 126996 } }).map(stamp))
    const info = {
      nmea2000Version: 1.3,
      productCode: 2345,
      modelId: 'Depth Sounder',
      softwareVersionCode: '2.0.1',
      modelVersion: 'B',
      modelSerialCode: '998877',
      certificationLevel: 1,
      loadEquivalency: 2,
    }
    lines.push(...pgnToCandump3({ pgn: 126996, prio: 6, src: 41, dst: 255, fields: info }).map(stamp))
    expect.push(`126996 41 ${hex(toPgn({ pgn: 126996, fields: info }))}`)
    return { lines, expect }
  },
  // A Commanded Address for the unit (NAME of serial 0) to 20, as BAM.
  commanded: () => {
    const fields = {
      uniqueNumber: 0,
      manufacturerCode: 1857,
      deviceInstanceLower: 1,
      deviceInstanceUpper: 1,
      deviceFunction: 205,
      deviceClass: 60,
      systemInstance: 1,
      industryGroup: 4,
      newSourceAddress: 20,
    }
    const payload = toPgn({ pgn: 65240, fields })
    // canboatjs sets the reserved bit beside the device class; the unit's
    // NAME has it clear, and the command must carry the NAME exactly.
    payload[6] &= 0xfe
    payload[7] = 0xc1
    return { lines: transport(65240, 40, 255, payload), expect: [`65240 40 ${hex(payload)}`] }
  },
  // A PGN list of 36 entries to the unit, by RTS/CTS (109 bytes), and a
  // product information broadcast by BAM (134 bytes).
  transfers: () => {
    const list = [59392, 59904, 60160, 60416, 60928, 126464, 126996, 127250, 127251, 127257, 127258, 128259,
      128267, 129025, 129026, 129029, 129033, 129539, 129540, 130306, 130310, 130311, 130312, 130313, 130314,
      130316, 127488, 127489, 127505, 127508, 128000, 129283, 129284, 129285, 127237, 127245]
    const pgnList = toPgn({ pgn: 126464, fields: { functionCode: 'Transmit PGN list', list: list.map((pgn) => ({ pgn })) } })
    const info = toPgn({
      pgn: 126996,
      fields: { nmea2000Version: 2.1, productCode: 7007, modelId: 'Tank Sender', softwareVersionCode: '4.4',
        modelVersion: 'C', modelSerialCode: '12', certificationLevel: 2, loadEquivalency: 1 },
    })
    return {
      lines: [...transport(126464, 42, UNIT.address, pgnList), ...transport(126996, 43, 255, info)],
      expect: [`126464 42 ${hex(pgnList)}`, `126996 43 ${hex(info)}`],
    }
  },
}

const analyzer = path.join(__dirname, 'node_modules', '.bin', 'analyzerjs')
for (const [name, make] of Object.entries(logs)) {
  const { lines, expect } = make()
  const log = lines.join('\n') + '\n'
  fs.writeFileSync(path.join(out, `${name}.log`), log)
  fs.writeFileSync(path.join(out, `${name}.expect`), expect.join('\n') + '\n')
  const json = execFileSync(analyzer, ['--no-enums'], { input: log }).toString()
  // The analyzer stamps each message with the time it ran: dropped, so the
  // committed output does not change from run to run.
  const stable = json.split('\n').filter((l) => l.trim()).map((l) => {
    const o = JSON.parse(l)
    delete o.timestamp
    return JSON.stringify(o)
  })
  fs.writeFileSync(path.join(out, `${name}.json`), stable.join('\n') + '\n')
}
