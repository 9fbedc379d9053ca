#!/bin/sh
# The example alerting rules: promtool checks them, then runs them over
# series as the monitor exports them (data/prometheus-alerts.test.yml), which
# must hold cases for every rule.
# Exit 77 (skipped) without promtool, which Debian's prometheus package has.
set -eu
cd "$(dirname "$0")/data"
if ! command -v promtool >/dev/null; then
  echo "promtool not found (Debian package: prometheus)"
  exit 77
fi
rules=../../../docs/prometheus-alerts.yml
promtool check rules "$rules"
promtool test rules prometheus-alerts.test.yml
untested=""
for alert in $(sed -n 's/^ *- alert: *\([A-Za-z0-9_]*\).*/\1/p' "$rules"); do
  grep -q "alertname: *$alert *\$" prometheus-alerts.test.yml || untested="$untested $alert"
done
if [ -n "$untested" ]; then
  echo "no promtool test for:$untested"
  exit 1
fi
