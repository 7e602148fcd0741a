# Build settings. Secrets and project-specific values have empty defaults and
# are given at configure time (-D...) for a release build.
set(LW_COMPANY_NAME "Ledgerwick" CACHE STRING "Company name: version block and app-support folder")
set(LW_PRODUCT_NAME "Ledgerwick" CACHE STRING "Product name: version block and app-support folder")
set(LW_LEGAL_COPYRIGHT "" CACHE STRING "Legal notice in the version block")
set(LW_APP_VERSION "2.5.6+30" CACHE STRING "Version text of the app")

option(LW_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(LW_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

if(LW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Firebase project of the cloud copy. All empty by default: without them the
# app starts without cloud features.
set(LW_FIREBASE_API_KEY "" CACHE STRING "Firebase web API key of the project")
set(LW_FIREBASE_APP_ID "" CACHE STRING "Firebase app id")
set(LW_FIREBASE_MESSAGING_SENDER_ID "" CACHE STRING "Firebase messaging sender id")
set(LW_FIREBASE_PROJECT_ID "" CACHE STRING "Firebase project id")
set(LW_FIREBASE_STORAGE_BUCKET "" CACHE STRING "Firebase storage bucket")
