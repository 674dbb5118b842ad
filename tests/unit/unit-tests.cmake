# The unit tests that both builds run: the logic on the in-memory machine and
# the pure rules of every platform. The Linux build adds the POSIX helpers'
# own tests; the Windows build runs these under Wine. A new unit test goes
# here, and so runs in both.
set(TARVO_UNIT_TEST_SOURCES
  support/machine.cc
  unit/console_test.cc
  unit/countdown_test.cc
  unit/system_test.cc
  unit/day_clock_test.cc
  unit/line_following_test.cc
  unit/options_test.cc
  unit/program_test.cc
  unit/windows_probe_test.cc
  unit/timed_lookup_test.cc
  unit/typed_name_test.cc
  unit/command_line_test.cc
  unit/cell_width_test.cc
  unit/utf8_test.cc)
