#!/usr/bin/env python3
"""Writes data/mireth/genre_stats.json, the genre statistics of the mix reference.

The statistics are synthetic. The rows that are known (the "All genres" rows,
the Hip-hop loudness and sub-tilt rows, the genres, names and song counts) are
copied exactly; every other value follows the rules below, so running this
script again writes the same bytes.

Rules
- Percentiles are (10th, 25th, 50th, 75th, 90th). A genre row is its median
  plus the spread of the matching "All genres" row (the row minus its median),
  so every row is non-decreasing.
- lufs: the median comes from GENRES below (within -7.4 .. -12.8 LUFS).
- true_peak: median 0.2 + 0.2 * (lufs median + 9.8) dBTP, rounded to 0.1.
- plr: median = true_peak median - lufs median.
- lra, width_overall, low_side, sub_tilt, correlation: the "All genres" row
  shifted by the genre's column in GENRES (correlation by -0.02 per dB of
  width shift, capped at 1).
- low_level: the "All genres" row shifted by the genre's low-end offset.
- tone (30 third-octave bands, k = 0..29, band 16 = 1 kHz): the "All genres"
  medians lie on q(k) + a * k (k - 16) (k - 29) / 1000, q the parabola through
  the three known bands 0, 16 and 29, and a chosen so that the medians sum as
  powers to -0.9 dB. A genre adds a tilt of `tilt` dB per decade about 1 kHz
  and its low-end offset weighted by 1 / (1 + exp(k - 6.5)) (full below 60 Hz,
  half at 110 Hz), then a constant that brings its power sum back to -0.9 dB.
  The spreads are those of the three known bands, interpolated linearly in k.
- width: the "All genres" medians lie on lo + (hi - lo) / (1 + exp(-(k - 8) / 4))
  with hi = -6 dB and lo chosen so band 16 reads -7.8 dB. A genre adds its
  width shift above 150 Hz and its low-side shift with the low-end weight. The
  spread is that of band 16 in every band.
- Everything is rounded to 0.1 (correlation to 0.01) after the rules.
Usage: make_genre_stats.py [OUT]   (default: data/mireth/genre_stats.json beside tools/)
"""
import json
import math
import os
import struct
import sys

NOTE = ("synthetic: the anchor values are exact; "
        "all others follow a documented rule, not measured releases")

P = lambda *v: list(v)
ALL = {
    "lufs": P(-15.6, -12.8, -9.8, -7.9, -6.5),
    "true_peak": P(-2.2, -0.4, 0.2, 0.6, 0.9),
    "plr": P(7.2, 8.3, 9.8, 11.9, 13.9),
    "lra": P(0.9, 1.4, 2.3, 3.6, 5.8),
    "width_overall": P(-13.3, -10.2, -7.6, -5.4, -3.7),
    "low_side": P(-33.5, -26.1, -19.4, -13.8, -9.0),
    "low_level": P(-10.4, -7.1, -4.6, -2.4, -0.8),
    "sub_tilt": P(-14.8, -8.9, -4.8, -1.2, 1.7),
    "correlation": P(0.6, 0.7, 0.8, 0.9, 1.0),
}
TONE_KNOWN = {0: P(-49.6, -43.4, -37.4, -31.5, -26.6),
              16: P(-19.7, -17.2, -15.3, -13.5, -11.9),
              29: P(-57.7, -48.6, -42.0, -36.7, -32.8)}
WIDTH_1K = P(-14.5, -10.8, -7.8, -5.0, -2.9)
FIXED = {"hiphop": {"lufs": P(-13.9, -11.4, -9.5, -8.0, -7.1),
                    "sub_tilt": P(-8.3, -3.9, -1.2, 2.1, 5.4)}}
TONE_POWER_DB = -0.9

# id, name, songs, lufs median, tilt dB/decade, low-end dB, width dB,
# low-side dB, lra LU, sub-tilt dB
GENRES = [
    ("all", "All genres", 3264, -9.8, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
    ("pop", "Pop", 264, -8.6, 0.5, 0.0, 0.5, -1.0, 0.0, 0.0),
    ("hiphop", "Hip-hop", 250, -9.5, -1.0, 3.0, -1.5, -3.0, -0.2, 3.6),
    ("rnb", "R&B", 250, -10.0, -0.5, 2.0, -0.5, -2.0, 0.3, 2.0),
    ("dance", "Dance", 250, -8.0, 0.0, 2.0, 0.5, -3.0, -0.6, 1.5),
    ("electronic", "Electronic", 250, -8.8, 0.3, 1.5, 1.0, -2.0, -0.3, 1.0),
    ("rock", "Rock", 250, -9.0, 0.5, -2.0, 0.0, -1.0, 0.3, -2.5),
    ("alternative", "Alternative", 250, -9.6, 0.3, -2.0, 0.0, 0.0, 0.5, -2.0),
    ("metal", "Metal", 250, -7.9, 0.8, -3.0, 0.5, 0.0, -0.5, -3.0),
    ("country", "Country", 250, -9.4, 0.3, -1.5, -0.5, -1.0, 0.6, -2.0),
    ("latin", "Latin", 250, -8.3, -0.3, 1.5, 0.0, -2.0, -0.2, 1.0),
    ("kpop", "K-pop", 250, -7.4, 0.6, 0.5, 1.0, -1.0, -0.4, 0.5),
    ("reggae", "Reggae", 250, -10.5, -1.2, 3.0, -1.5, -2.0, 0.5, 1.5),
    ("singer-songwriter", "Singer-songwriter", 250, -12.8, -0.5, -3.0, -1.0, 2.0, 1.5, -3.0),
]

BANDS = 30


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def f32_text(x):
    v = f32(x)
    for d in range(1, 10):
        s = "%.*g" % (d, v)
        if f32(float(s)) == v:
            return float(s)
    return v


def r1(x):
    return round(x + 0.0, 1) + 0.0


def around(median, spread_row, digits=1):
    m = spread_row[2]
    return [round(median + (v - m), digits) + 0.0 for v in spread_row]


def power_db(levels):
    return 10 * math.log10(sum(10 ** (v / 10) for v in levels))


def parabola(k):
    (x0, y0), (x1, y1), (x2, y2) = [(b, TONE_KNOWN[b][2]) for b in (0, 16, 29)]
    return (y0 * (k - x1) * (k - x2) / ((x0 - x1) * (x0 - x2))
            + y1 * (k - x0) * (k - x2) / ((x1 - x0) * (x1 - x2))
            + y2 * (k - x0) * (k - x1) / ((x2 - x0) * (x2 - x1)))


def all_tone_medians():
    curve = lambda a: [parabola(k) + a * k * (k - 16) * (k - 29) / 1000 for k in range(BANDS)]
    lo, hi = 0.0, 20.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if power_db(curve(mid)) < TONE_POWER_DB:
            lo = mid
        else:
            hi = mid
    return curve((lo + hi) / 2)


def low_weight(k):
    return 1 / (1 + math.exp(k - 6.5))


def tone_spread(k):
    def off(b):
        row = TONE_KNOWN[b]
        return [v - row[2] for v in row]
    a, b = (0, 16) if k <= 16 else (16, 29)
    t = (k - a) / (b - a)
    oa, ob = off(a), off(b)
    return [oa[i] * (1 - t) + ob[i] * t for i in range(5)]


def tone_rows(base, tilt, low):
    med = [base[k] + tilt * (k - 16) / 10 + low * low_weight(k) for k in range(BANDS)]
    shift = TONE_POWER_DB - power_db(med)
    rows = []
    for k in range(BANDS):
        if k in TONE_KNOWN and tilt == 0 and low == 0:
            rows.append(list(TONE_KNOWN[k]))
            continue
        m = med[k] + shift
        rows.append([r1(m + o) for o in tone_spread(k)])
    return rows


def width_rows(wshift, lshift):
    hi, c, s = -6.0, 8.0, 4.0
    lg = lambda k: 1 / (1 + math.exp(-(k - c) / s))
    lo = (WIDTH_1K[2] - hi * lg(16)) / (1 - lg(16))
    spread = [v - WIDTH_1K[2] for v in WIDTH_1K]
    centres = [1000 * 2 ** ((k - 16) / 3) for k in range(BANDS)]
    rows = []
    for k in range(BANDS):
        if k == 16 and wshift == 0 and lshift == 0:
            rows.append(list(WIDTH_1K))
            continue
        m = lo + (hi - lo) * lg(k)
        m += (wshift if centres[k] >= 150 else 0.0) + lshift * low_weight(k)
        rows.append([r1(min(m + o, 20.0)) for o in spread])
    return rows


def genre(entry, base_tone):
    gid, name, songs, lufs_med, tilt, low, wshift, lshift, lra, sub = entry
    g = {"id": gid, "name": name, "songs": songs}
    g["tone"] = tone_rows(base_tone, tilt, low)
    g["width"] = width_rows(wshift, lshift)
    if gid == "all":
        for key in ALL:
            g[key] = list(ALL[key])
        return g
    tp_med = r1(0.2 + 0.2 * (lufs_med + 9.8))
    g["lufs"] = around(lufs_med, ALL["lufs"])
    g["true_peak"] = around(tp_med, ALL["true_peak"])
    g["plr"] = around(r1(tp_med - lufs_med), ALL["plr"])
    g["lra"] = [max(v, 0.0) for v in around(ALL["lra"][2] + lra, ALL["lra"])]
    g["width_overall"] = around(ALL["width_overall"][2] + wshift, ALL["width_overall"])
    g["low_side"] = around(ALL["low_side"][2] + lshift, ALL["low_side"])
    g["low_level"] = around(ALL["low_level"][2] + low, ALL["low_level"])
    g["sub_tilt"] = around(ALL["sub_tilt"][2] + sub, ALL["sub_tilt"])
    g["correlation"] = [min(v, 1.0) for v in around(ALL["correlation"][2] - 0.02 * wshift,
                                                       ALL["correlation"], 2)]
    for key, row in FIXED.get(gid, {}).items():
        g[key] = list(row)
    order = ["id", "name", "songs", "tone", "width", "lufs", "true_peak", "plr", "lra",
             "width_overall", "low_side", "low_level", "sub_tilt", "correlation"]
    return {k: g[k] for k in order}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "mireth",
                                                             "genre_stats.json")
    base = all_tone_medians()
    doc = {"format": 1, "note": NOTE,
           "band_hz": [f32_text(1000 * 2 ** ((k - 16) / 3)) for k in range(BANDS)],
           "genres": [genre(e, base) for e in GENRES]}
    for g in doc["genres"]:
        for key, rows in g.items():
            if key in ("tone", "width"):
                assert len(rows) == BANDS
            elif isinstance(rows, list):
                rows = [rows]
            else:
                continue
            for row in rows:
                assert len(row) == 5 and row == sorted(row), (g["id"], key, row)
    parts = ['{"format":1,"note":%s,"band_hz":%s,"genres":[' % (
        json.dumps(NOTE), json.dumps(doc["band_hz"], separators=(",", ":")))]
    parts.append(",\n".join(json.dumps(g, separators=(",", ":"), ensure_ascii=False)
                            for g in doc["genres"]))
    parts.append("]}\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts[:1]) + "\n" + parts[1] + parts[2])


if __name__ == "__main__":
    main()
