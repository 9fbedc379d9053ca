#!/bin/sh
# The example alerting rules: promtool checks them, then runs them over
# series as the monitor exports them (data/prometheus-alerts.test.yml).
# Exit 77 (skipped) without promtool, which Debian's prometheus package has.
set -eu
cd "$(dirname "$0")/data"
if ! command -v promtool >/dev/null; then
  echo "promtool not found (Debian package: prometheus)"
  exit 77
fi
promtool check rules ../../../docs/prometheus-alerts.yml
promtool test rules prometheus-alerts.test.yml
