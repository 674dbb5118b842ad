# The program's exact texts for the shell-driven tests, read from
# expected-texts.txt beside this file (the C++ tests read the same file).
expected_texts_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/expected-texts.txt

# expected NAME: prints the text NAME, without a line end.
expected() {
  local line
  line=$(grep -E "^$1 +\"" "$expected_texts_file") || {
    echo "expected-texts.txt has no text $1" >&2
    return 1
  }
  line=${line#*\"}
  printf '%s' "${line%\"}"
}

# expected_usage LINE_END: the usage lines, each ended by LINE_END, with the
# empty line after the first.
expected_usage() {
  printf '%s' "$(expected UsageTitle)$1$1$(expected UsageFile)$1$(expected UsageMinutes)$1$(expected UsageSeconds)$1"
}

# expected_status NAME LEFT: the status line for the watched name NAME with
# LEFT seconds left (a negative number's sign stands where its blank would).
expected_status() {
  local left=" $2"
  [ "${2#-}" == "$2" ] || left=$2
  printf '%s%s%s%s %s' "$(expected StatusStart)" "$1" "$(expected StatusIn)" "$left" "$(expected StatusEnd)"
}

# expected_report MESSAGE PLACE: the run-time error report's line for the
# message named MESSAGE raised at the place named PLACE.
expected_report() {
  printf '%s%s%s' "$(expected "$1")" "$(expected ReportPlace)" "$(expected "$2")"
}
