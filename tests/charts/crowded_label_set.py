#!/usr/bin/python3
"""Writes the demo chart sets with a crowd of extra light descriptions.

Usage: crowded_label_set.py FOLDER

The sets are those of tools/charts/make_charts.py, with 121 more "OR"
descriptions (an 11 x 11 grid, 0.0006 degrees of longitude and 0.0004 of
latitude apart) in the harbour around 50.83 N, 1.33 W: more than a chart
window's light label list holds.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "charts"))

import make_charts  # noqa: E402

CROWD_CENTRE = (-1.33, 50.83)
CROWD = [((CROWD_CENTRE[0] + 0.0006 * (i - 5), CROWD_CENTRE[1] + 0.0004 * (j - 5)), "OR")
         for j in range(11) for i in range(11)]

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    make_charts.VIEW_LABELS = make_charts.VIEW_LABELS + CROWD
    sys.argv = [sys.argv[0], sys.argv[1]]
    sys.exit(make_charts.main())
