#!/usr/bin/env bash
# generate-sql-parser.sh [SQL_GRAMMAR_DIR]
#
# Puts the generated ClickHouse SQL parser (src/parser.c and the headers it
# needs) beside the assembled grammar.js; every build folder only compiles
# it. Generating takes minutes and about 4 GB of memory, so it happens once
# per machine: the result is kept in a machine-wide cache keyed by the
# grammar sources and the generator's version (VELKOR_SQL_PARSER_CACHE,
# default /var/cache/velkor-setup/sql-parser), and nothing at all is done
# while src/parser.c.sha256 still matches grammar.js and tree-sitter.json.
# The folder may be shared with other checkouts that read it meanwhile:
# every file is written beside its final name and renamed into place, and
# the stamp is written last.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/vendor/tree-sitter-sql}
cache=${VELKOR_SQL_PARSER_CACHE:-/var/cache/velkor-setup/sql-parser}
stamp=src/parser.c.sha256

cd "$dir"
for f in grammar.js tree-sitter.json src/scanner.c; do
  [ -f "$f" ] || { echo "generate-sql-parser: missing $dir/$f (run scripts/setup.sh)" >&2; exit 1; }
done
if [ -f src/parser.c ] && [ -f "$stamp" ] && sha256sum --status -c "$stamp" 2>/dev/null; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp grammar.js tree-sitter.json "$work/"
# The stamp names what was generated, even if the sources change meanwhile.
(cd "$work" && sha256sum grammar.js tree-sitter.json) >"$work/parser.c.sha256"
key=$( { cat "$work/parser.c.sha256"; tree-sitter --version; } | sha256sum | cut -c1-16)

if [ -f "$cache/$key/parser.c" ]; then
  generated=$cache/$key
else
  echo "setup: generating the ClickHouse SQL parser (once per machine; several minutes)"
  if ! out=$(cd "$work" && nice tree-sitter generate 2>&1); then
    printf '%s\n' "$out" >&2
    echo "generate-sql-parser: tree-sitter generate failed" >&2
    exit 1
  fi
  [ -f "$work/src/parser.c" ] || { echo "generate-sql-parser: the generator wrote no parser.c" >&2; exit 1; }
  generated=$work/src
  # Kept for the next checkout on this machine. A cache that cannot be
  # written only means that checkout generates again.
  if mkdir -p "$cache" 2>/dev/null && entry=$(mktemp -d "$cache/.new.XXXXXX" 2>/dev/null); then
    if cp -r "$generated/." "$entry/" && chmod 755 "$entry" && mv -T "$entry" "$cache/$key" 2>/dev/null; then
      :
    else
      rm -rf "$entry"
    fi
  fi
fi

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
for header in "$generated"/tree_sitter/*.h; do
  install_file "$header" "src/tree_sitter/$(basename "$header")"
done
for f in grammar.json node-types.json parser.c; do
  if [ -f "$generated/$f" ]; then install_file "$generated/$f" "src/$f"; fi
done
install_file "$work/parser.c.sha256" "$stamp"
