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

# Google sign-in on the desktop: the OAuth client of the desktop app and
# Google's endpoints. The client id and secret are given at configure time.
set(LW_OAUTH_CLIENT_ID "" CACHE STRING "Google OAuth client id of the desktop app")
set(LW_OAUTH_CLIENT_SECRET "" CACHE STRING "Google OAuth client secret of the desktop app")
set(LW_OAUTH_AUTHORIZATION_ENDPOINT "https://accounts.google.com/o/oauth2/v2/auth"
  CACHE STRING "Google OAuth authorization (consent) address")
set(LW_OAUTH_TOKEN_ENDPOINT "https://oauth2.googleapis.com/token"
  CACHE STRING "Google OAuth token address")

# Sponsored content: the page under /ads-page/ of the product's site and the
# interstitial ad unit. Empty: no sponsored page is ever shown.
set(LW_SPONSORED_PAGE_URL "" CACHE STRING "Address of the sponsored page")
set(LW_AD_UNIT_ID "" CACHE STRING "Ad unit id of the interstitial request")
