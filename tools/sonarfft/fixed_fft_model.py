#!/usr/bin/python3
"""Independent model of the sonar's fixed-point FFT and window in numpy int64.

Writes, for the test program, little-endian records to the file named on the
command line:
  b'FFT ' m, then n input re, n input im, n exact re, n exact im (int32 each),
  then n float re, n float im of numpy.fft.fft on the same input (float64);
  b'WIN ' n, then n window weights of scipy.signal.windows.hann(n, sym=False)
  scaled by 4096 (float64).
Random inputs come from a fixed seed so the file is the same on every run.
"""
import struct
import sys

import numpy as np
from scipy.signal import windows

TABLE = 1 << 18


def sine_table():
    k = np.arange(TABLE, dtype=np.float64)
    x = 4096.0 * np.sin(2.0 * k * 2.0 * np.pi / 524288.0)
    # Half away from zero.
    return (np.sign(x) * np.floor(np.abs(x) + 0.5)).astype(np.int64)


def wrap32(v):
    return ((v + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


def fixed_fft(re, im, table):
    n = len(re)
    m = n.bit_length() - 1
    # Bit-reversed order by index arithmetic, not by the loop of the firmware.
    idx = np.arange(n)
    rev = np.zeros(n, dtype=np.int64)
    for b in range(m):
        rev |= ((idx >> b) & 1) << (m - 1 - b)
    re = re[rev].astype(np.int64)
    im = im[rev].astype(np.int64)
    h, e = 1, 17
    while h < n:
        i = np.arange(h)
        s = table[i << e]
        c = table[(i << e) + 65536]
        for start in range(0, n, 2 * h):
            l = start + i
            q = l + h
            t1 = (re[q] * c) >> 12
            t2 = (im[q] * -s) >> 12
            t3 = (re[q] * -s) >> 12
            t4 = (im[q] * c) >> 12
            rq = wrap32(re[l] + t2 - t1)
            iq = wrap32(im[l] - t3 - t4)
            rl = wrap32(t1 + re[l] - t2)
            il = wrap32(t3 + t4 + im[l])
            re[q], im[q], re[l], im[l] = rq, iq, rl, il
        h *= 2
        e -= 1
    return re, im


def main():
    out = open(sys.argv[1], 'wb')
    table = sine_table()
    rng = np.random.default_rng(20261214)
    for m in range(0, 15):
        n = 1 << m
        re = rng.integers(-32768, 32768, n, dtype=np.int64)
        im = rng.integers(-32768, 32768, n, dtype=np.int64)
        fr, fi = fixed_fft(re, im, table)
        ref = np.fft.fft(re.astype(np.float64) + 1j * im.astype(np.float64))
        out.write(b'FFT ' + struct.pack('<i', m))
        for a in (re, im, fr, fi):
            out.write(a.astype('<i4').tobytes())
        out.write(ref.real.astype('<f8').tobytes())
        out.write(ref.imag.astype('<f8').tobytes())
    for n in (1, 2, 3, 7, 8, 100, 1024, 16384):
        w = windows.hann(n, sym=False) * 4096.0
        out.write(b'WIN ' + struct.pack('<i', n))
        out.write(w.astype('<f8').tobytes())
    out.close()


if __name__ == '__main__':
    main()
