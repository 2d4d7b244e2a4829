#!/usr/bin/env bash
# Gives the example folders their last-write times: a clone does not keep
# them, and the comparison with Use Date depends on them. Every file gets
# the same time except source/Photos/b.jpg, which is one hour newer than its
# Destination copy (same size, other time).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
find "$here/source" "$here/destination" -exec touch -h -d '2024-03-05 10:00:00' {} +
touch -d '2024-03-05 11:00:00' "$here/source/Photos/b.jpg"
