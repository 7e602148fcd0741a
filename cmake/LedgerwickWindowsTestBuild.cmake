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
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  # find_package(GTest) in the test folders finds the targets above.
  set(GTest_FOUND TRUE)
  file(WRITE "${CMAKE_BINARY_DIR}/gtest-config/GTestConfig.cmake" "# built in this tree\n")
  set(GTest_DIR "${CMAKE_BINARY_DIR}/gtest-config" CACHE PATH "" FORCE)
else()
  message(WARNING "GoogleTest sources not found at ${LW_GOOGLETEST_SOURCE}: Windows tests are not built")
endif()

# Test engine and plugin stand-ins first: the program links what they define.
foreach(dir tests/host/windows src/host src/burrow tests/burrow)
  if(EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endforeach()
