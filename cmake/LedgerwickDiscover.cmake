# lw_add_subdirectories(<base>): adds every folder below <base> that has a
# CMakeLists.txt. Folders found this way never add their own sub-folders.
function(lw_add_subdirectories base)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${base}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir "${list_file}" DIRECTORY)
    file(RELATIVE_PATH rel "${base}" "${dir}")
    add_subdirectory("${dir}" "${CMAKE_CURRENT_BINARY_DIR}/${rel}")
  endforeach()
endfunction()
