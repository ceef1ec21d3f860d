#!/usr/bin/env bash
# For maintainers, when the picture really changed: copies the screenshots that ./run.sh takes
# on its virtual X server to the README's pictures, docs/veltrano.png and
# docs/veltrano-corner.png. A picture whose pixels are the same is left alone, since another
# ImageMagick writes other bytes for the same pixels. Commit the result yourself.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

env -u DISPLAY -u WAYLAND_DISPLAY ./run.sh
for name in veltrano veltrano-corner; do
    shot=build/screenshots/$name.png picture=docs/$name.png
    # compare's status: 0 for the same pixels, 1 for others, 2 when it cannot compare them.
    if [ -f "$picture" ] && imagemagick compare -metric AE "$picture" "$shot" null: 2>/dev/null; then
        echo "$picture: the same pixels, left as it is"
    else
        cp "$shot" "$picture"
        echo "$picture: updated from $shot"
    fi
done
