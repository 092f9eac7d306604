#!/usr/bin/env node
// Decoding rate of canboatjs on a candump -L capture: every line parsed (fast
// packets reassembled) for at least a second; prints the decoded messages
// per second as one number.
// Usage: node decode_rate.js CAPTURE.log
'use strict'
const fs = require('fs')
const { FromPgn } = require('@canboat/canboatjs')

const lines = fs.readFileSync(process.argv[2]).toString().split('\n').filter((l) => l.trim().length > 0)
const parser = new FromPgn({ returnNulls: false })
let messages = 0
const start = process.hrtime.bigint()
let elapsed = 0
while (elapsed < 1e9) {
  for (const line of lines) if (parser.parseString(line)) ++messages
  elapsed = Number(process.hrtime.bigint() - start)
}
console.log((messages / (elapsed / 1e9)).toFixed(0))
