# Runs one test binary with a fresh HOME and XDG folders under WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(sub home config data cache runtime docs)
  file(MAKE_DIRECTORY "${WORK_DIR}/${sub}")
endforeach()
file(CHMOD "${WORK_DIR}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Tests that clear the real data folders check this before they start.
set(ENV{LW_ISOLATED_HOME} "1")
set(ENV{HOME} "${WORK_DIR}/home")
set(ENV{XDG_CONFIG_HOME} "${WORK_DIR}/config")
set(ENV{XDG_DATA_HOME} "${WORK_DIR}/data")
set(ENV{XDG_CACHE_HOME} "${WORK_DIR}/cache")
set(ENV{XDG_RUNTIME_DIR} "${WORK_DIR}/runtime")
set(ENV{XDG_DOCUMENTS_DIR} "${WORK_DIR}/docs")
# No session bus: tests never reach the user's keyring or notification daemon.
# A test started inside a session bus of its own (dbus-run-session) keeps it.
if(NOT KEEP_SESSION_BUS)
  set(ENV{DBUS_SESSION_BUS_ADDRESS} "disabled:")
endif()
execute_process(COMMAND ${TEST_EMULATOR} "${TEST_BIN}" WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_BIN} failed: ${rc}")
endif()
