# The checks of the shell-driven tests: check NAME EXPECTED ACTUAL prints
# "ok:" or "FAIL:" with both values, and counts them in passed and failed.
passed=0
failed=0
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAIL: $1"
    printf '  expected: %q\n  actual:   %q\n' "$2" "$3"
  fi
}
