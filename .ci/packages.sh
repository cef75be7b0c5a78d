#!/usr/bin/env bash
# The packages, made as tools/package makes them (build/packages), checked as their users
# meet them: the .deb as a Debian packager would check it, lintian among it, and the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/package
bash .ci/check-zip.sh build/packages/*.zip
bash .ci/check-deb.sh build/packages/*.deb
