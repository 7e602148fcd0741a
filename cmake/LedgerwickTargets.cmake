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
function(lw_add_test)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
  lw_warnings(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests-bin")
  # Cross builds (Windows with MinGW-w64) run their tests through the
  # toolchain's emulator (Wine).
  add_test(NAME ${T_NAME}
           COMMAND ${CMAKE_COMMAND} -DTEST_BIN=$<TARGET_FILE:${T_NAME}>
                   "-DTEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/test-homes/${T_NAME}
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunIsolated.cmake)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LW_SOURCE_DIR=${PROJECT_SOURCE_DIR};LW_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
