#!/usr/bin/env bash
# Lints every language of the project: clang-tidy over the libraries (the
# checks in .clang-tidy), shellcheck over the shell scripts, eslint and
# html-validate over the web pages (pinned in tests/package.json, configured
# in tests/). Configures build/ first when it has no compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}

if [ ! -f "$build_dir/compile_commands.json" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$build_dir" -G Ninja ${CMAKE_OPTIONS:-} >/dev/null
fi
# The Wayland protocol header is generated at build time and included by the
# platform library; without it that file does not parse.
cmake --build "$build_dir" --target zettik_platform_autogen >/dev/null 2>&1 ||
    cmake --build "$build_dir" --target zettik_platform >/dev/null

# clang-tidy knows the compiler's warnings but not gcc's own -Wshadow-local
# family. The compiler warnings are the build's business (gcc with -Werror in
# CI); -Wno-error keeps clang's view of them, such as the casts in generated
# headers, from failing this run.
libraries='(app|device|imaging|output|pdfpages|ui|platform)'
run-clang-tidy -quiet -p "$build_dir" -j "$(nproc)" \
    -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error \
    "^$root/$libraries/.*\.cpp$" >"$build_dir/clang-tidy.log" 2>&1 || {
    # run-clang-tidy colours its output whatever it is written to.
    sed 's/\x1b\[[0-9;]*m//g' "$build_dir/clang-tidy.log" | grep -E -A4 '(warning|error):' >&2 ||
        cat "$build_dir/clang-tidy.log" >&2
    echo "clang-tidy: findings in the libraries (whole output in $build_dir/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: the libraries are clean"

mapfile -t scripts < <(git ls-files 'scripts/*' '.ci/*' 'tests/*.sh' 'bench/*.sh' 'tools/*.sh')
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts are clean"

[ -x tests/node_modules/.bin/eslint ] || npm ci --prefix tests --no-audit --no-fund
tests/node_modules/.bin/eslint --config tests/eslint.config.mjs data/Front
tests/node_modules/.bin/html-validate --config tests/.htmlvalidate.json data/Front/*.html
echo "eslint, html-validate: the web pages are clean"
