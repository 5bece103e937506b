#!/usr/bin/env bash
# Regenerates every image in resources/ (and docs/contact_sheet.png) from the
# scene and script sources in this folder. Run from anywhere:
#     bash resources/art/generate.sh
# Work files go to a temporary folder that is removed afterwards.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
resources="$(dirname "$here")"
docs="$(dirname "$resources")/docs"

bash "$here/install-art-deps.sh"

# Debian's interpreter: it is the one the python3-* packages install into.
py=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Everything runs niced and single-threaded so a build can share the machine.
run() { nice -n 15 "$@"; }
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 PYTHONDONTWRITEBYTECODE=1

start=$(date +%s)
cd "$here"
run "$py" textures.py "$resources"
run "$py" meter_face.py "$resources"
run "$py" render_3d.py "$resources" "$work/pov"

# Lossless size reduction. -nx keeps bit depth and colour type exactly as
# written (RGB for the panel, RGBA for the rest), so the files keep the
# format the editor expects.
for f in "$resources"/*.png; do
    run optipng -quiet -nx -o2 -i0 -strip all "$f"
done

mkdir -p "$docs"
run "$py" contact_sheet.py "$resources" "$docs/contact_sheet.png"
run optipng -quiet -o2 -strip all "$docs/contact_sheet.png"

echo "artwork regenerated in $(( $(date +%s) - start )) s"
