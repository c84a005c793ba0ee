#!/usr/bin/env bash
# Installs, builds and starts the application; arguments go to it unchanged
# (for example a picture file to replay as a scan).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/bin/zettik "$@"
