# The unit tests that both builds run: the logic on the in-memory machine and
# the pure rules of every platform. The Linux build adds the POSIX helpers'
# own tests; the Windows build runs these under Wine. A new unit test goes
# here, and so runs in both.
set(TARVO_UNIT_TEST_SOURCES
  machine.cc
  console_test.cc
  countdown_test.cc
  line_following_test.cc
  options_test.cc
  program_test.cc
  windows_probe_test.cc
  timed_lookup_test.cc
  typed_name_test.cc
  command_line_test.cc)
