#!/usr/bin/env bash
# The manual pages, English and Russian, render without a single groff warning.
set -euo pipefail
build=${1:?build directory}
# As a reader with a UTF-8 terminal sees them, whatever the caller's locale.
export LC_ALL=C.UTF-8
for page in "$build"/packaging/tarvelo.1 "$build"/packaging/tarvelo.ru.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "FAIL: $page"; echo "$warnings"; exit 1; }
  lines=$(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)
  [[ $lines -gt 100 ]] || { echo "FAIL: $page renders only $lines lines"; exit 1; }
done
# The English page on a terminal without Cyrillic: its labels in Latin letters.
page=$build/packaging/tarvelo.1
warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || { echo "FAIL: $page under LC_ALL=C"; echo "$warnings"; exit 1; }
ascii=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null)
for label in "Data rozhdeniya" "Nach. perioda" "Konets perioda" "Imya fayla s rezultatami" "Imya cheloveka" \
             "Start (the Start button)"; do
  grep -qF "$label" <<<"$ascii" || { echo "FAIL: no \"$label\" in $page under LC_ALL=C"; exit 1; }
done
echo "manual pages: 3 passed, 0 failed"
