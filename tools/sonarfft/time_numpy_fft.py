#!/usr/bin/python3
"""Times numpy.fft.fft at n = 16384 on the test view's signal (integers as
in the fixed-point FFT's input), for comparison with bench_sonar_render's
BM_FixedFft16384. Prints microseconds per transform."""
import math
import timeit

import numpy as np

n = 16384
j = np.arange(n)
w = 2 * math.pi / 500000.0
sig = (np.round(2047.5 * np.sin(w * 200005 * j + math.radians(1)) + 2047)
       + np.round(640 * np.sin(w * 50995 * j + math.radians(1)) + 2047)
       + np.round(2047.5 * np.sin(w * 3 * 50995 * j + math.radians(1)) + 2047) // 2).astype(np.int32)
runs = 2000
t = timeit.timeit(lambda: np.fft.fft(sig), number=runs)
print(f"numpy.fft.fft n={n}: {t / runs * 1e6:.1f} us")
