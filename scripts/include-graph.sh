#!/usr/bin/env bash
# Prints the include graph between the folders of src/: how many #include
# lines lead from each folder to each other folder, then every include that
# breaks the layering:
#   platform (0) -> core (1) -> recordstore, gui (2)
#     -> listing, driver, police, member, fias, net (3) -> doorlock (4) -> host (5)
# A file may include its own folder and any folder of a lower layer. The
# subsystems do not include one another. Only window files (the ones listed in
# ORV_WINDOW_SOURCES in CMakeLists.txt) may include Qt, src/gui or another
# window; the program's entry (ORV_PROGRAM_SOURCES) may include windows too.
#
#   scripts/include-graph.sh [--check] [source-root]
#
# --check: print only the offending includes and exit 1 when there is one
# (the test suite runs it this way). Without it the exit status is 0.
set -euo pipefail

check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The files of a list set() in CMakeLists.txt, one path per line; a list
# named in it (${ORV_GUI_SOURCES}) is read in its place.
cmake_list() {
  local item
  for item in $(awk -v name="$1" '
    $0 ~ "^set\\(" name "([[:space:]]|$)" {inside = 1; sub("^set\\(" name, "")}
    inside {
      done = sub(/\).*/, "")
      for (i = 1; i <= NF; i++) print $i
      if (done) inside = 0
    }' CMakeLists.txt 2>/dev/null || true); do
    if [[ $item =~ ^\$\{([A-Z_]+)\}$ ]]; then
      cmake_list "${BASH_REMATCH[1]}"
    else
      printf '%s\n' "$item"
    fi
  done
}
windows=$(cmake_list ORV_WINDOW_SOURCES)
programs=$(cmake_list ORV_PROGRAM_SOURCES)

# One line per include: <file> <included path or <Qt...>>.
includes=$(grep -rEo '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' \
             --include='*.h' --include='*.cpp' src |
           sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*/ /' | LC_ALL=C sort)

printf '%s\n' "$includes" | awk -v check="$check" -v windows="$windows" -v programs="$programs" '
  BEGIN {
    rank["platform"] = 0; rank["core"] = 1; rank["recordstore"] = 2; rank["gui"] = 2
    rank["listing"] = 3; rank["driver"] = 3; rank["police"] = 3; rank["member"] = 3; rank["fias"] = 3; rank["net"] = 3
    rank["doorlock"] = 4
    rank["host"] = 5
    n = split(windows, w, "\n")
    for (i = 1; i <= n; i++) if (w[i] != "") window[w[i]] = 1
    n = split(programs, w, "\n")
    for (i = 1; i <= n; i++) if (w[i] != "") program[w[i]] = 1
    bad = 0
  }
  NF < 2 { next }
  {
    file = $1; inc = $2
    split(file, p, "/"); from = p[2]
    if (inc ~ /^<Q/) {
      qt[from]++
      if (!(file in window)) { problem[++bad] = file ": " inc " (Qt in a file that is not a window)" }
      next
    }
    if (inc !~ /^"/) next
    path = substr(inc, 2, length(inc) - 2)
    if (path !~ /\//) { to = from } else { split(path, q, "/"); to = q[1] }
    if (to != from) edge[from " -> " to]++
    if (!(from in rank)) { problem[++bad] = file ": " inc " (" from "/ is in no layer)"; next }
    if (!(to in rank)) { problem[++bad] = file ": " inc " (" to "/ is in no layer)"; next }
    if (rank[to] > rank[from]) {
      problem[++bad] = file ": " inc " (" from " includes " to ", a layer above it)"
    } else if (rank[to] == rank[from] && to != from) {
      problem[++bad] = file ": " inc " (subsystem " from " includes subsystem " to ")"
    } else if (to == "gui" && !(file in window)) {
      problem[++bad] = file ": " inc " (gui in a file that is not a window)"
    } else if (("src/" path) in window && !(file in window) && !(file in program)) {
      problem[++bad] = file ": " inc " (a window included by a file that is not one)"
    }
  }
  END {
    if (!check) {
      print "Includes between folders of src/ (from -> to: #include lines)"
      cmd = "LC_ALL=C sort"
      for (e in edge) printf "  %-22s %4d\n", e, edge[e] | cmd
      close(cmd)
      print "Qt includes by folder"
      for (f in qt) printf "  %-22s %4d\n", f, qt[f] | cmd
      close(cmd)
      print "Includes against the layering: " bad
    }
    for (i = 1; i <= bad; i++) print "  " problem[i]
    if (check && bad > 0) exit 1
  }'
