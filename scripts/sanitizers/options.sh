# Sourced by scripts/test-sanitizers and scripts/soak: how each sanitizer runs and where its
# reports go. Reports are files, so those of the programs the tests start count too.

# Sets SANITIZER_OPTIONS (NAME=value words for env) for "address" or "thread".
sanitizer_options() {  # sanitizer, reports folder
  local supp
  supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  if [ "$1" = address ]; then
    # A leak suppressed is no report: LeakSanitizer would otherwise write the list of those
    # used into the folder, where it would count as one.
    SANITIZER_OPTIONS=(
      "ASAN_OPTIONS=log_path=$2/asan:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
      "LSAN_OPTIONS=log_path=$2/asan:suppressions=$supp/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=log_path=$2/ubsan:print_stacktrace=1:halt_on_error=1"
    )
  else
    # Qt's libraries are not instrumented: what they do with our data between threads (its
    # event queue, its own locks) is invisible, so only instrumented code is judged.
    SANITIZER_OPTIONS=(
      "TSAN_OPTIONS=log_path=$2/tsan:ignore_noninstrumented_modules=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
    )
  fi
}

# Prints every report in the folder and sets REPORT_COUNT.
show_reports() {  # reports folder
  local found=("$1"/*)
  [ -e "${found[0]}" ] || found=()
  for f in "${found[@]}"; do
    echo "==== $f"
    cat "$f"
  done
  REPORT_COUNT=${#found[@]}
}
