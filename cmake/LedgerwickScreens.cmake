# What the screen libraries (the kit, the features, the app) are built with.

# What the screens build on besides the core: Qt Quick, the UI engine's app
# interface and the app halves of the platform plugins.
set(LW_SCREEN_LIBS
  ledger_core vellum burrow_vellum platform_preferences platform_files
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Network Qt6::DBus
  QCoro6::Core QCoro6::Qml QCoro6::Network
  firestore_client firebase_auth_client firebase_core_client protected_storage_client
  local_auth_client permissions_client share_client file_picker_client url_launcher_client
  cloud_functions_client)
# The sponsored page's web view is QML only (import QtWebEngine): nothing
# links Qt WebEngine, so it is loaded with the first web view shown.

# lw_add_screen_library(NAME target URI uri [LIBS lib...] [DEPENDENCIES uri...])
# The static library of the current folder, with its own QML module: every
# source and QML file under the folder, found by folder (a new screen or a new
# QML_ELEMENT class needs no change here). The module registers itself when
# its library is linked whole into the app library (see src/app); QML files
# keep only their file name inside the module, so a type is named after its
# file wherever the file lives.
function(lw_add_screen_library)
  cmake_parse_arguments(L "" "NAME;URI" "LIBS;DEPENDENCIES" ${ARGN})
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS "${folder}/*.qml")
  set(header_dirs "")
  foreach(header ${sources})
    if(header MATCHES "\\.h$")
      get_filename_component(dir "${header}" DIRECTORY)
      list(APPEND header_dirs "${dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES header_dirs)
  if(NOT sources OR NOT qml_files)
    message(FATAL_ERROR "${L_NAME}: no sources or QML files under ${folder}")
  endif()

  add_library(${L_NAME} STATIC ${sources})
  lw_layer_library(${L_NAME})
  # The header folders too, privately, because the QML type registration
  # includes headers by their bare names.
  target_include_directories(${L_NAME} PRIVATE ${header_dirs})
  target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
  lw_warnings(${L_NAME})

  foreach(qml ${qml_files})
    get_filename_component(name "${qml}" NAME)
    set_source_files_properties("${qml}" PROPERTIES QT_RESOURCE_ALIAS "${name}")
  endforeach()
  string(REPLACE "." "/" uri_path "${L_URI}")
  qt_add_qml_module(${L_NAME}
    URI ${L_URI}
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/${uri_path}"
    NO_PLUGIN
    DEPENDENCIES ${L_DEPENDENCIES}
    QML_FILES ${qml_files})
endfunction()
