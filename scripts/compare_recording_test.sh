#!/usr/bin/env bash
# Runs compare_recording_test.py with a python3 that has numpy (Debian's has
# it where another python3 on PATH may not); exits 77 without one.
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import numpy' 2>/dev/null; then
    exec "$candidate" "$(dirname "$0")/compare_recording_test.py" "$@"
  fi
done
echo "skipped: python3-numpy is not installed"
exit 77
