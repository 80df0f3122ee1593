#!/usr/bin/env bash
# Installs what is missing, builds and starts the control centre.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
dir=$(./scripts/build.sh | tail -n 1)
if [ -x "$dir/src/app/VEXACenter" ]; then
  exec "$dir/src/app/VEXACenter" "$@"
fi
echo "The main window is not built yet: the libraries and tests are in $dir."
