# Turns expected-texts.txt into expected-texts.inc, a header of C++
# constants (kName in namespace texts) that tests/support/expected.h
# includes. It is made again whenever the texts change.
set(TARVO_EXPECTED_TEXTS_DIR ${PROJECT_BINARY_DIR}/expected-texts)
set(_expected_texts ${CMAKE_CURRENT_LIST_DIR}/expected-texts.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_expected_texts})

file(STRINGS ${_expected_texts} _expected_lines)
set(_expected_header "// Made by CMake from tests/support/expected-texts.txt: change the texts there.\n")
string(APPEND _expected_header "#pragma once\n\nnamespace texts {\n")
foreach(_line IN LISTS _expected_lines)
  if(_line STREQUAL "" OR _line MATCHES "^#")
    continue()
  endif()
  if(NOT _line MATCHES "^([A-Za-z]+) +\"(.*)\"$")
    message(FATAL_ERROR "expected-texts.txt: not a name and a quoted text: ${_line}")
  endif()
  set(_name ${CMAKE_MATCH_1})
  string(REPLACE "\\" "\\\\" _text "${CMAKE_MATCH_2}")
  string(REPLACE "\"" "\\\"" _text "${_text}")
  string(APPEND _expected_header "inline constexpr char k${_name}[] = \"${_text}\";\n")
endforeach()
string(APPEND _expected_header "}  // namespace texts\n")

# Written only when it changed, so the tests are rebuilt only then.
file(WRITE ${TARVO_EXPECTED_TEXTS_DIR}/expected-texts.inc.new "${_expected_header}")
configure_file(${TARVO_EXPECTED_TEXTS_DIR}/expected-texts.inc.new ${TARVO_EXPECTED_TEXTS_DIR}/expected-texts.inc
               COPYONLY)
