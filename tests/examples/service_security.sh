#!/bin/bash
# The example service's sandbox as systemd rates it: an exposure of at most
# 3.0 ("OK") in systemd-analyze security. Exits 77 (skipped) where
# systemd-analyze or its offline mode (systemd 250 and later) is missing.
#
#   tests/examples/service_security.sh [UNITFILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
unit=${1:-$root/examples/preluxa-nightly.service}
limit=3.0

if ! command -v systemd-analyze >/dev/null; then
    echo "service_security: skipped: no systemd-analyze on this machine"
    exit 77
fi
if ! output=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1); then
    if grep -q -e "unrecognized option" -e "Unknown option" <<<"$output"; then
        echo "service_security: skipped: this systemd-analyze has no --offline"
        exit 77
    fi
fi
overall=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$output")
if [ -z "$overall" ]; then
    echo "service_security: systemd-analyze gave no rating for $unit:" >&2
    echo "$output" >&2
    exit 1
fi
if awk -v overall="$overall" -v limit="$limit" 'BEGIN { exit !(overall > limit) }'; then
    echo "service_security: $(basename "$unit") rates $overall, more than $limit; what counts:" >&2
    grep '✗' <<<"$output" >&2 || true
    exit 1
fi
echo "service_security: $(basename "$unit") rates $overall (at most $limit)"
