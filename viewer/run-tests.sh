#!/usr/bin/env bash
# Runs the replay viewer's tests. CTest calls it once per step:
#   run-tests.sh setup     installs the Node packages from package-lock.json (npm ci)
#                          when node_modules is missing or older than the lock file
#   run-tests.sh unit      decoding and page tests (Node's test runner)
#   run-tests.sh browser   end-to-end tests in headless Chromium
#   run-tests.sh arena     a short game played by the arena (ARENA=path), decoded and shown
#   run-tests.sh all       setup, unit and browser
# Node.js 20 or later and Debian's chromium (or CHROMIUM=/path/to/browser) are
# required; a missing one is an error, never a silent skip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

fail() {
    echo "viewer tests: $*" >&2
    exit 1
}

require_node() {
    command -v node >/dev/null || fail "node is not installed (Debian: apt-get install nodejs npm)"
    local major
    major="$(node -p 'process.versions.node.split(".")[0]')"
    [ "$major" -ge 20 ] || fail "node $(node --version) is too old: version 20 or later is needed"
}

require_chromium() {
    if [ -n "${CHROMIUM:-}" ]; then
        [ -x "$CHROMIUM" ] || fail "CHROMIUM=$CHROMIUM is not an executable"
    else
        command -v chromium >/dev/null \
            || fail "chromium is not on PATH (Debian: apt-get install chromium), or set CHROMIUM to the browser"
    fi
}

# npm ci replaces node_modules as a whole; the lock keeps two test runs (two
# build directories) from doing it at once in this shared source folder.
setup() {
    require_node
    command -v npm >/dev/null || fail "npm is not installed (Debian: apt-get install npm)"
    # Opened for appending, so that taking the lock leaves the file as it is
    # (scripts/play looks for sources changed since its last build).
    exec 9>>"$here/.npm-ci.lock"
    flock 9
    local stamp="node_modules/.package-lock.sha256"
    local want
    want="$(sha256sum package-lock.json | cut -d' ' -f1)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d node_modules/playwright-core ]; then
        echo "node_modules is up to date"
    else
        echo "installing the viewer's Node packages (npm ci)"
        PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
        echo "$want" >"$stamp"
    fi
    flock -u 9
}

unit() {
    require_node
    node --test test/unit/*.test.js
}

browser() {
    require_node
    require_chromium
    [ -d node_modules/playwright-core ] || fail "node_modules is missing: run '$0 setup' first"
    node --test test/e2e/*.test.js
}

arena() {
    require_node
    require_chromium
    [ -n "${ARENA:-}" ] && [ -x "$ARENA" ] || fail "ARENA must name the built arena executable"
    [ -d node_modules/playwright-core ] || fail "node_modules is missing: run '$0 setup' first"
    node --test test/arena/*.test.js
}

case "${1:-all}" in
    setup) setup ;;
    unit) unit ;;
    browser) browser ;;
    arena) arena ;;
    all) setup; unit; browser ;;
    *) fail "unknown step '$1' (setup, unit, browser, arena or all)" ;;
esac
