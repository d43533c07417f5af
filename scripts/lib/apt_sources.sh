# Sourced by the set-up scripts: apt entries for other suites of the Debian
# archive this machine already uses (bookworm-backports, source packages),
# made from the machine's own apt sources so that no address is written down
# here. Needs bash.

# Prints "URI|KEYRING" of the first configured entry that carries the bookworm
# suite itself (not -security or -updates), from deb822 .sources files or
# one-line .list files.
qorm_debian_archive() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && suites ~ /(^| )bookworm( |$)/ && uri != "") {
          print uri "|" key; found = 1; exit
        }
        types = ""; uri = ""; suites = ""; key = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); split($0, u, " "); uri = u[1] }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); key = $0 }
      END { if (!found) flush() }
    ' "$f" | head -n1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      $1 == "deb" {
        key = ""; i = 2
        if ($2 ~ /^\[/) {
          while (i <= NF) { if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                            if ($i ~ /\]$/) { i++; break } ; i++ }
        }
        if ($(i + 1) == "bookworm") { print $i "|" key; exit }
      }' "$f" | head -n1 | grep . && return 0
  done
  return 1
}

# Writes /etc/apt/sources.list.d/qorm-NAME.sources for the given types and
# suite of that archive, unless an entry for them already exists. Prints
# nothing; fails when the machine has no bookworm entry to copy.
#   qorm_add_debian_suite NAME "deb" bookworm-backports
#   qorm_add_debian_suite NAME "deb-src" "bookworm"
qorm_add_debian_suite() {
  local name=$1 types=$2 suite=$3 target=/etc/apt/sources.list.d/qorm-$1.sources
  [ -f "$target" ] && return 0
  local found uri key
  found=$(qorm_debian_archive) || { echo "No bookworm entry in this machine's apt sources to copy" >&2; return 1; }
  uri=${found%%|*}; key=${found#*|}
  {
    echo "Types: $types"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    [ -n "$key" ] && echo "Signed-By: $key"
  } | ${QORM_SUDO:-} tee "$target" >/dev/null
}
