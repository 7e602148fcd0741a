# The Windows tree without Qt: the program against the test engine, the
# plugin stand-ins, the box store and their tests, all run under Wine by ctest
# (the toolchain sets Wine as the emulator). Included by the root CMakeLists.
enable_language(RC)
enable_testing()

# GoogleTest, built from Debian's sources for this target.
set(LW_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources to build for Windows")
if(EXISTS "${LW_GOOGLETEST_SOURCE}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory("${LW_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # Newer GoogleTest sources define these names themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # find_package(GTest) in the test folders finds the targets above.
  set(GTest_FOUND TRUE)
  file(WRITE "${CMAKE_BINARY_DIR}/gtest-config/GTestConfig.cmake" "# built in this tree\n")
  set(GTest_DIR "${CMAKE_BINARY_DIR}/gtest-config" CACHE PATH "" FORCE)
else()
  message(FATAL_ERROR "GoogleTest sources (googletest) not found at ${LW_GOOGLETEST_SOURCE}: "
                      "the Windows tree is built for its tests")
endif()

# Test engine and plugin stand-ins first: the program links what they define.
foreach(dir tests/host/windows src/host src/burrow)
  if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()

# The box store's tests on the Win32 file layer. The multi-process test forks
# (POSIX only); the frame test needs a zlib built for Windows to compare CRCs.
set(LW_BURROW_TESTS "${PROJECT_SOURCE_DIR}/tests/burrow")
foreach(t tst_value_encoding tst_box_store tst_storage_backend tst_key_index)
  lw_add_test(NAME ${t} SOURCES "${LW_BURROW_TESTS}/${t}.cpp"
              LIBS burrow_internals GTest::gtest_main LABELS windows)
endforeach()
find_package(ZLIB)
if(NOT ZLIB_FOUND)
  message(FATAL_ERROR "No zlib for Windows (libz-mingw-w64-dev): the box store's frame test needs it")
endif()
lw_add_test(NAME tst_frame SOURCES "${LW_BURROW_TESTS}/tst_frame.cpp"
            LIBS burrow_internals ZLIB::ZLIB GTest::gtest_main LABELS windows)
