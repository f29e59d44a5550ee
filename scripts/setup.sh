#!/usr/bin/env bash
# Installs every dependency of the Velkor toolchain on a Debian machine (run as
# root), then configures and builds the tree. Safe to run again: steps whose
# result is already in place are skipped without touching the network.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELKOR_BUILD_DIR:-$root/build}
state_dir=/var/cache/velkor-setup          # private apt state for the unstable suite
ts_prefix=/opt/velkor-tree-sitter          # generator and the C library it needs
ts_version=0.26
sql_grammar_pkg=@derekstride/tree-sitter-sql
sql_grammar_version=0.3.11

say() { printf 'setup: %s\n' "$*"; }
fail() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
trap 'echo "setup: error: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

# ---------------------------------------------------------------------------
# Debian packages of the stable suite.
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libpcre2-dev libicu-dev
  clickhouse-server curl nodejs npm neovim
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine image may bring its own node; only ask Debian for it when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
read -r -a missing <<<"${missing[*]:-}"
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---------------------------------------------------------------------------
# tree-sitter runtime and generator of the same version, from Debian's
# unstable suite. The mirror is the one this machine's own apt sources use.
ts_ready() {
  dpkg-query -W -f='${Version}' libtree-sitter-dev 2>/dev/null | grep -q "^$ts_version\." &&
    command -v tree-sitter >/dev/null &&
    tree-sitter --version 2>/dev/null | grep -q "^tree-sitter $ts_version\."
}
if ! ts_ready; then
  mirror=$( (grep -shE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list || true) |
    grep -v -- '-security' | head -n 1 | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' | awk '{print $1}')
  [ -n "$mirror" ] || fail "could not read a Debian mirror from the apt sources"
  mkdir -p "$state_dir/lists/partial" "$state_dir/cache/archives/partial" "$state_dir/debs"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror sid main" >"$state_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$state_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$state_dir/lists" -o "Dir::Cache=$state_dir/cache" -o APT::Sandbox::User=root)
  say "fetching tree-sitter $ts_version from the unstable suite"
  apt-get "${apt_opts[@]}" update -qq
  runtime_version=$(apt-cache "${apt_opts[@]}" show "libtree-sitter$ts_version" 2>/dev/null | awk '/^Version:/{print $2; exit}')
  cli_version=$(apt-cache "${apt_opts[@]}" show tree-sitter-cli 2>/dev/null | awk '/^Version:/{print $2; exit}')
  [ -n "$runtime_version" ] || fail "the unstable suite has no libtree-sitter$ts_version"
  [ "$runtime_version" = "$cli_version" ] ||
    fail "the unstable suite's tree-sitter-cli ($cli_version) does not match its runtime ($runtime_version)"
  rm -f "$state_dir"/debs/*.deb
  (cd "$state_dir/debs" && apt-get "${apt_opts[@]}" download -qq \
    "libtree-sitter$ts_version=$runtime_version" "libtree-sitter-dev=$runtime_version" \
    "tree-sitter-cli=$cli_version" libc6 libgcc-s1 >/dev/null)
  dpkg -i "$state_dir"/debs/libtree-sitter*.deb >/dev/null
  rm -rf "$ts_prefix.new" && mkdir -p "$ts_prefix.new"
  for d in "$state_dir"/debs/tree-sitter-cli_*.deb "$state_dir"/debs/libc6_*.deb "$state_dir"/debs/libgcc-s1_*.deb; do
    dpkg-deb -x "$d" "$ts_prefix.new"
  done
  rm -rf "$ts_prefix" && mv "$ts_prefix.new" "$ts_prefix"
  loader=$(cd "$ts_prefix" && find . -name 'ld-linux-x86-64.so.2' -path '*lib64*' | head -n 1)
  [ -n "$loader" ] || fail "the unpacked C library has no dynamic loader"
  cat >/usr/local/bin/tree-sitter <<WRAP
#!/bin/sh
# The generator needs a newer C library than this system's: run it through the
# loader of the private copy unpacked beside it.
p=$ts_prefix
exec "\$p/${loader#./}" --library-path "\$p/usr/lib/x86_64-linux-gnu:\$p/lib/x86_64-linux-gnu" "\$p/usr/bin/tree-sitter" "\$@"
WRAP
  chmod 755 /usr/local/bin/tree-sitter
  hash -r
  ts_ready || fail "tree-sitter $ts_version did not install (generator: $(tree-sitter --version 2>&1 || true))"
  # The generator must write the language ABI that the runtime loads.
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  cat >"$probe/grammar.js" <<'G'
module.exports = grammar({ name: 'probe', rules: { source: $ => repeat(/[a-z]+/) } });
G
  cat >"$probe/tree-sitter.json" <<'G'
{"grammars":[{"name":"probe","scope":"source.probe","path":".","file-types":["probe"]}],
 "metadata":{"version":"0.1.0"}}
G
  (cd "$probe" && tree-sitter generate >/dev/null 2>&1) || fail "tree-sitter generate failed on a probe grammar"
  grep -q 'define LANGUAGE_VERSION 15' "$probe/src/parser.c" ||
    fail "the generator does not write language ABI 15"
  grep -q 'TREE_SITTER_LANGUAGE_VERSION 15' /usr/include/tree_sitter/api.h ||
    fail "the installed runtime does not load language ABI 15"
  rm -rf "$probe"; trap - EXIT
  say "tree-sitter $(tree-sitter --version | awk '{print $2}') ready"
fi

# ---------------------------------------------------------------------------
# Base package of the SQL grammar, fetched without running its install scripts.
sql_dir=$root/vendor/tree-sitter-sql
if [ ! -f "$sql_dir/base/package.json" ] ||
  ! grep -q "\"version\": \"$sql_grammar_version\"" "$sql_dir/base/package.json"; then
  say "fetching $sql_grammar_pkg@$sql_grammar_version"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent --ignore-scripts "$sql_grammar_pkg@$sql_grammar_version" >/dev/null)
  rm -rf "$sql_dir/base" && mkdir -p "$sql_dir/base"
  tar -xzf "$tmp"/*.tgz -C "$sql_dir/base" --strip-components=1
  rm -rf "$tmp"
fi
if [ -x "$root/clickhouse/sql/grammar/assemble.sh" ]; then
  "$root/clickhouse/sql/grammar/assemble.sh" "$sql_dir/base" "$sql_dir"
fi
# Its parser, generated once per machine (every build folder compiles it into
# the library the programs load); quick and silent while it is current.
"$root/scripts/generate-sql-parser.sh" "$sql_dir" || fail "the ClickHouse SQL parser could not be generated"

# ---------------------------------------------------------------------------
# A real LSP client for the language server's end-to-end tests, pinned.
lsp_client_dir=/opt/velkor-lsp-client
lsp_protocol_version=3.17.5
lsp_jsonrpc_version=8.2.0
lsp_textdocument_version=1.0.12
if ! grep -qs "\"version\": \"$lsp_protocol_version\"" "$lsp_client_dir/node_modules/vscode-languageserver-protocol/package.json" ||
  ! grep -qs "\"version\": \"$lsp_jsonrpc_version\"" "$lsp_client_dir/node_modules/vscode-jsonrpc/package.json" ||
  ! grep -qs "\"version\": \"$lsp_textdocument_version\"" "$lsp_client_dir/node_modules/vscode-languageserver-textdocument/package.json"; then
  say "installing the LSP client packages for the tests"
  mkdir -p "$lsp_client_dir"
  npm install --silent --ignore-scripts --no-audit --no-fund --prefix "$lsp_client_dir" \
    "vscode-languageserver-protocol@$lsp_protocol_version" "vscode-jsonrpc@$lsp_jsonrpc_version" \
    "vscode-languageserver-textdocument@$lsp_textdocument_version" >/dev/null
fi

# ---------------------------------------------------------------------------
# A current ClickHouse for the tests: the npm package chdb carries the engine
# (ClickHouse 26.x, about 550 MB) prebuilt for Linux x64; nothing is fetched
# at install, so its scripts are not run. Pinned.
chdb_dir=/opt/velkor-chdb
chdb_version=3.4.0
if ! grep -qs "\"version\": \"$chdb_version\"" "$chdb_dir/node_modules/chdb/package.json"; then
  say "installing chdb $chdb_version (ClickHouse engine for the tests)"
  mkdir -p "$chdb_dir"
  npm install --silent --ignore-scripts --no-audit --no-fund --prefix "$chdb_dir" "chdb@$chdb_version" >/dev/null
  node -e "const {query}=require('$chdb_dir/node_modules/chdb'); query('SELECT 1')" ||
    fail "the chdb engine does not run"
fi

# ---------------------------------------------------------------------------
# Configure and build.
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR=ON >/dev/null
fi
if ! out=$(cmake --build "$build_dir" 2>&1); then
  printf '%s\n' "$out" >&2
  fail "build failed"
fi

# Compile one bundled example (its catalog is the schemas.json beside it), so
# the first command shows the main job; quiet when the SQL is unchanged.
if [ -f "$root/examples/revenue.velkor" ]; then
  example_sql=$build_dir/examples/revenue.sql
  if sql=$(VELKOR_CLI_WORKSPACE_ROOT="$root" "$build_dir/bin/velkor" compile "$root/examples/revenue.velkor"); then
    if [ ! -f "$example_sql" ] || [ "$(cat "$example_sql")" != "$sql" ]; then
      mkdir -p "$(dirname "$example_sql")"
      printf '%s\n' "$sql" >"$example_sql.tmp" && mv "$example_sql.tmp" "$example_sql"
      say "examples/revenue.velkor compiles to:"
      printf '%s\n' "$sql"
    fi
  else
    fail "the example examples/revenue.velkor did not compile"
  fi
fi

# Build the bundled project (modules importing each other, project.json, a
# catalog) into its generated/ folder; incremental, so a second run of setup
# rewrites nothing.
if [ -f "$root/examples/shop-project/project.json" ]; then
  if ! out=$(VELKOR_CLI_WORKSPACE_ROOT="$root" "$build_dir/bin/velkor" compile "$root/examples/shop-project" \
    --incremental --delete-stale-outputs 2>&1); then
    printf '%s\n' "$out" >&2
    fail "the example project examples/shop-project did not compile"
  fi
fi
