# The rounds that bench/compare.sh, conv_compare.sh, put_compare.sh and
# merge_compare.sh time their commands in, sourced by each (bash):
#
#   read_rounds SCRIPT [ROUNDS]  rounds (default 30) and warmups (WARMUPS,
#                                default 3), checked; SCRIPT names the caller
#   install_needed SCRIPT        the Debian packages in `need`, as root
#   build_targets BUILD TARGET...  configures BUILD where it is not yet, builds
#   make_scratch NAME            scratch: a new folder in TMPDIR (default
#                                /tmp), removed when the script exits
#   words ARG...                 one command line from its words
#   run_rounds                   times every command of `commands` (its
#                                standard output to the file `outputs`
#                                names for it, where it names one)
#   column I, ratios A B         a command's times, two commands' ratios
#   print_medians WIDTH          each command's median time, named by `names`
#   spread FORMAT                the median and spread of numbers
#   peak COMMAND...              peak resident memory, as many runs as rounds
#
# The commands alternate, round after round (rounds counted after warmups
# that are not), in an order shuffled afresh each round, so that no command
# always follows the same one. Each run gets a new, empty folder, made and
# removed outside the timing, and is timed by hyperfine (one run, no shell).
# A ratio is taken within one round, which a load that comes and goes
# touches least.

read_rounds() {  # SCRIPT [ROUNDS]
  rounds=${2:-30}
  warmups=${WARMUPS:-3}
  [[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "$1: ROUNDS must be a positive number" >&2; exit 1; }
  [[ $warmups =~ ^[0-9]+$ ]] || { echo "$1: WARMUPS must be a number" >&2; exit 1; }
}

# The packages in `need`: installed as root, asked for of anyone else.
install_needed() {  # SCRIPT
  [ "${#need[@]}" -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: please install ${need[*]} (as root: apt-get install ${need[*]})" >&2
    exit 1
  fi
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
}

build_targets() {  # BUILD TARGET...
  local build=$1
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}

make_scratch() {  # NAME
  scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/$1-bench.XXXXXX")")
  trap 'rm -rf "$scratch"' EXIT
}

# Each command as one line of words that hyperfine splits as a shell
# would: a path with blanks in it stays one word.
words() { printf '%q ' "$@"; }

# One run of a command line in a new, empty folder under the scratch
# folder, timed by hyperfine; prints the wall time in microseconds. With
# OUTPUT, its standard output goes to that file of the folder (for `cat`,
# which hyperfine starts without a shell).
timed() {  # COMMAND_LINE [OUTPUT]
  local dir=$scratch/run
  local output=()
  [ -z "${2:-}" ] || output=(--output "$2")
  rm -rf "$dir" "$scratch/run.csv"
  mkdir "$dir"
  (cd "$dir" && hyperfine -N --runs 1 --style none "${output[@]}" --export-csv "$scratch/run.csv" "$1" >/dev/null)
  rm -rf "$dir"
  awk -F, 'NR == 2 { printf "%d\n", $2 * 1e6 + 0.5 }' "$scratch/run.csv"
}

# Every command of `commands` once a round; times[command * rounds + round]
# is the wall time of a counted round, in microseconds.
run_rounds() {
  local count=${#commands[@]} round i t
  times=()
  for ((round = -warmups; round < rounds; round++)); do
    for i in $(shuf -i 0-$((count - 1))); do
      t=$(timed "${commands[$i]}" "${outputs[$i]:-}")
      if [ "$round" -ge 0 ]; then
        times[i * rounds + round]=$t
      fi
    done
  done
}

column() {  # COMMAND_INDEX: that command's times, one a line
  local r
  for ((r = 0; r < rounds; r++)); do echo "${times[$1 * rounds + r]}"; done
}

ratios() {  # A B: the ratio of A's time to B's within each round
  local r
  for ((r = 0; r < rounds; r++)); do
    awk -v a="${times[$1 * rounds + r]}" -v b="${times[$2 * rounds + r]}" 'BEGIN { printf "%.4f\n", a / b }'
  done
}

# The median and spread of the numbers on standard input, one a line:
# "median (quartiles Q1..Q3, range MIN..MAX)"; FORMAT prints each number.
spread() {  # FORMAT
  sort -g | awk -v f="$1" '
    { v[NR] = $1 }
    function q(p,   i, k) { i = 1 + (NR - 1) * p; k = int(i); return k == NR ? v[k] : v[k] + (i - k) * (v[k + 1] - v[k]) }
    END { printf f " (quartiles " f ".." f ", range " f ".." f ")\n", q(0.5), q(0.25), q(0.75), v[1], v[NR] }'
}

# Each command's name, padded to WIDTH, and the spread of its times in ms.
print_medians() {  # WIDTH
  local i
  for ((i = 0; i < ${#commands[@]}; i++)); do
    printf "  %-$1s %s\n" "${names[$i]}" "$(column "$i" | awk '{ print $1 / 1000 }' | spread '%.2f') ms"
  done
}

# Peak resident memory: GNU time's maximum resident set size of a command,
# as many runs as rounds, each in a new folder; one a line, in KiB.
peak() {  # COMMAND...
  local dir=$scratch/rss r
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"
    mkdir "$dir"
    (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss.txt" "$@" >/dev/null)
    cat "$scratch/rss.txt"
  done
  rm -rf "$dir"
}
