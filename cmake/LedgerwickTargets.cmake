# Shared helpers for declaring targets.

function(lw_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(LW_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# lw_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [GUI])
# One QtTest (or plain) executable, registered with ctest. Every test gets its
# own temporary HOME and XDG folders so nothing touches the real user folders.
# Every test carries the layer label of its folder (layers.txt), so one
# layer's tests run alone (ctest -L ui): box, core, platform, app or ui. A test
# may add labels of its own (cloud, fuzz, windows), never another layer's.
# Every project target a test links (names without "::") is checked once the
# whole tree is configured: a missing one stops the configure and is named,
# rather than turning into a bare -l flag or a test that is quietly left out.
function(lw_check_test_links)
  get_property(links GLOBAL PROPERTY LW_TEST_LINKS)
  set(missing "")
  foreach(link IN LISTS links)
    string(REPLACE "|" ";" pair "${link}")
    list(GET pair 0 test)
    list(GET pair 1 lib)
    if(NOT TARGET ${lib})
      list(APPEND missing "${test} links ${lib}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "Tests link targets no folder defines:\n  ${text}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL lw_check_test_links)

function(lw_add_test)
  # SESSION_BUS: the test runs on a session bus of its own (dbus-run-session)
  # instead of none; without dbus-run-session it runs with none and says so.
  cmake_parse_arguments(T "GUI;SESSION_BUS" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  foreach(lib IN LISTS T_LIBS)
    if(NOT lib MATCHES "::|^\\$<|^-")
      set_property(GLOBAL APPEND PROPERTY LW_TEST_LINKS "${T_NAME}|${lib}")
    endif()
  endforeach()
  lw_warnings(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests-bin")
  set(session_bus "")
  set(keep_session_bus OFF)
  if(T_SESSION_BUS AND NOT CMAKE_CROSSCOMPILING)
    find_program(LW_DBUS_RUN_SESSION dbus-run-session)
    if(LW_DBUS_RUN_SESSION)
      set(session_bus ${LW_DBUS_RUN_SESSION} --)
      set(keep_session_bus ON)
    endif()
  endif()
  # Cross builds (Windows with MinGW-w64) run their tests through the
  # toolchain's emulator (Wine).
  add_test(NAME ${T_NAME}
           COMMAND ${session_bus} ${CMAKE_COMMAND} -DTEST_BIN=$<TARGET_FILE:${T_NAME}>
                   "-DTEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/test-homes/${T_NAME}
                   -DKEEP_SESSION_BUS=${keep_session_bus}
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  lw_test_label(layer)
  foreach(label IN LISTS T_LABELS)
    if(label IN_LIST LW_TEST_LAYERS AND NOT label STREQUAL layer)
      message(FATAL_ERROR "Test ${T_NAME} is labelled ${label}, but its folder's layer label is '${layer}' (layers.txt)")
    endif()
  endforeach()
  if(layer AND NOT layer IN_LIST T_LABELS)
    list(APPEND T_LABELS ${layer})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LW_SOURCE_DIR=${PROJECT_SOURCE_DIR};LW_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
