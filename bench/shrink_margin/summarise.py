"""Summarises shrink_margin's lines: for each format and margin, the largest difference among the
comparisons whose ratio is at least that margin, overall and per photo."""
import collections
import sys

MARGINS = [1.25, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0]

rows = []
with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines:
        path, fmt, shrink, size, ratio, difference = line.split()
        photo = path.split("/")[-4] if "/wallpapers/" in path else path
        rows.append((photo, fmt, int(shrink), int(size), float(ratio), float(difference)))
photos = sorted({row[0] for row in rows})
for fmt in ("jpeg", "webp"):
    print(f"{fmt}: margin | worst | " + " | ".join(photos))
    for margin in MARGINS:
        chosen = [row for row in rows if row[1] == fmt and row[4] >= margin]
        per_photo = collections.defaultdict(float)
        for row in chosen:
            per_photo[row[0]] = max(per_photo[row[0]], row[5])
        print(f"{margin} | {max(row[5] for row in chosen):.2f} | " +
              " | ".join(f"{per_photo[p]:.2f}" for p in photos))
    ratios = sorted({row[4] for row in rows if row[1] == fmt})
    needed = next(r for r in ratios
                  if all(row[5] <= 0.5 for row in rows if row[1] == fmt and row[4] >= r))
    print(f"{fmt}: every comparison within 0.5 from ratio {needed:.2f} on")
