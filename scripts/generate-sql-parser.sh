#!/usr/bin/env bash
# generate-sql-parser.sh [SQL_GRAMMAR_DIR]
#
# Generates the ClickHouse SQL parser (src/parser.c and the headers it needs)
# from the assembled grammar.js, once per machine: the build only compiles
# it, in every build folder. Generation takes minutes and about 2.5 GB of
# memory, so it is skipped while src/parser.c.sha256 still matches
# grammar.js and tree-sitter.json. The folder may be shared with other
# checkouts that read it meanwhile: every file is written beside its final
# name and renamed into place, and the stamp is written last.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/vendor/tree-sitter-sql}
stamp=src/parser.c.sha256

cd "$dir"
for f in grammar.js tree-sitter.json src/scanner.c; do
  [ -f "$f" ] || { echo "generate-sql-parser: missing $dir/$f (run scripts/setup.sh)" >&2; exit 1; }
done
if [ -f src/parser.c ] && [ -f "$stamp" ] && sha256sum --status -c "$stamp" 2>/dev/null; then
  exit 0
fi

echo "setup: generating the ClickHouse SQL parser (once per machine; several minutes)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp grammar.js tree-sitter.json "$work/"
# The stamp names what was generated, even if the sources change meanwhile.
(cd "$work" && sha256sum grammar.js tree-sitter.json) >"$work/parser.c.sha256"
if ! out=$(cd "$work" && nice tree-sitter generate 2>&1); then
  printf '%s\n' "$out" >&2
  echo "generate-sql-parser: tree-sitter generate failed" >&2
  exit 1
fi
[ -f "$work/src/parser.c" ] || { echo "generate-sql-parser: the generator wrote no parser.c" >&2; exit 1; }

install_file() {  # source target
  local partial
  partial=$(dirname "$2")/.$(basename "$2").new.$$
  cp -f "$1" "$partial"
  chmod 644 "$partial"
  mv -f "$partial" "$2"
}
# Without a matching stamp a half-installed parser is never taken as done.
rm -f "$stamp"
mkdir -p src/tree_sitter
for header in "$work"/src/tree_sitter/*.h; do
  install_file "$header" "src/tree_sitter/$(basename "$header")"
done
for f in grammar.json node-types.json parser.c; do
  [ -f "$work/src/$f" ] && install_file "$work/src/$f" "src/$f"
done
install_file "$work/parser.c.sha256" "$stamp"
