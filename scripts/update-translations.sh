#!/usr/bin/env bash
# Refreshes the translation sources from the program's texts (the form and every tr() call):
# new texts come in unfinished, vanished ones are dropped. Translate the unfinished entries with
# Qt Linguist (linguist kr508/translations/kr508_en.ts); the build compiles the .ts.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate -no-obsolete -locations relative -source-language zh_CN -target-language en \
  kr508 core -ts kr508/translations/kr508_en.ts
