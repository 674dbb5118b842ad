# The Windows build's tests, run under Wine: the unit tests on the in-memory
# machine, and the real tarvo.exe with redirected input and output, in a
# batch file, and in Wine's console inside tmux.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(${CMAKE_CURRENT_LIST_DIR}/../support/expected-texts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../unit/unit-tests.cmake)
add_executable(tarvo_unit_tests ${TARVO_UNIT_TEST_SOURCES})
target_include_directories(tarvo_unit_tests PRIVATE ${PROJECT_SOURCE_DIR} ${TARVO_EXPECTED_TEXTS_DIR})
target_link_libraries(tarvo_unit_tests PRIVATE tarvo_logic tarvo_platform_memory tarvo_windows_rules tarvo_look_up_worker
                      gtest_main)

# The console driver: sets up a console as users and earlier programs leave
# it, runs tarvo.exe in it, injects keys and reads the buffer back.
add_executable(console-driver ${PROJECT_SOURCE_DIR}/tests/windows/console-driver.cc)
target_include_directories(console-driver PRIVATE ${PROJECT_SOURCE_DIR} ${TARVO_EXPECTED_TEXTS_DIR})
target_link_options(console-driver PRIVATE -municode)

# The look-up holder, built for the host: preloaded into Wine, it holds
# tarvo.exe's look-ups of a chosen name as a share whose server is gone
# would. Without a host compiler those cases are not run.
find_program(TARVO_HOST_CXX NAMES c++ g++ clang++)
set(TARVO_HOST_HOLD_SHIM "")
if(TARVO_HOST_CXX)
  set(TARVO_HOST_HOLD_SHIM ${CMAKE_BINARY_DIR}/hold-look-ups-host.so)
  add_custom_command(OUTPUT ${TARVO_HOST_HOLD_SHIM}
                     COMMAND ${TARVO_HOST_CXX} -shared -fPIC -O1 -o ${TARVO_HOST_HOLD_SHIM}
                             ${PROJECT_SOURCE_DIR}/tests/support/hold-look-ups.cc -ldl
                     DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/hold-look-ups.cc VERBATIM)
  add_custom_target(hold_look_ups_host ALL DEPENDS ${TARVO_HOST_HOLD_SHIM})
endif()

# Wine prints its own start-up chatter: the tests read only the program's.
add_test(NAME Windows.UnitTests
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/own-prefix.sh $<TARGET_FILE:tarvo_unit_tests>)
add_test(NAME Windows.EndToEnd
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/wine-e2e.sh $<TARGET_FILE:tarvo>
                 $<TARGET_FILE:console-driver> "${TARVO_HOST_HOLD_SHIM}")
set_tests_properties(Windows.UnitTests Windows.EndToEnd PROPERTIES
  SKIP_RETURN_CODE 77 ENVIRONMENT "WINEDEBUG=-all" LABELS windows)
# The unit tests take seconds once Wine is up (its first start may take a
# minute); a hang must still end the run soon.
set_tests_properties(Windows.UnitTests PROPERTIES TIMEOUT 240)
set_tests_properties(Windows.EndToEnd PROPERTIES TIMEOUT 600)

# The batch file examples of the README and the manual, as written.
add_test(NAME Windows.DocBatchExamples
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/doc-batch.sh $<TARGET_FILE:tarvo> ${PROJECT_SOURCE_DIR})
set_tests_properties(Windows.DocBatchExamples PROPERTIES
  SKIP_RETURN_CODE 77 ENVIRONMENT "WINEDEBUG=-all" TIMEOUT 300 LABELS "windows;docs")
