# The layers table (layers.txt at the top of the tree): which library each
# folder builds, the label its tests carry, and the order the layers use each
# other in. scripts/check_layers.py reads the same table.

file(STRINGS "${PROJECT_SOURCE_DIR}/layers.txt" lw_layer_lines REGEX "^[^#]")
set(LW_LAYER_FOLDERS "")
foreach(line IN LISTS lw_layer_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "layers.txt: a line needs a layer, a library, a label and a folder: '${line}'")
  endif()
  list(GET fields 0 layer)
  list(GET fields 1 library)
  list(GET fields 2 label)
  list(GET fields 3 folder)
  list(APPEND LW_LAYER_FOLDERS "${folder}")
  set(LW_LAYER_OF_${folder} "${layer}")
  set(LW_LIBRARY_OF_${folder} "${library}")
  set(LW_LABEL_OF_${folder} "${label}")
endforeach()
set(LW_TEST_LAYERS box core platform app ui)

# lw_layer_library(target): the library of the current folder. Checks that the
# table gives this folder to this library, and makes the folder the library's
# one public include folder: the library exports an include root holding only
# a link named after the folder, so "ledger/store/accounts_store.h" resolves
# for whoever links ledger_core, and nothing of another folder does.
function(lw_layer_library target)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT DEFINED LW_LIBRARY_OF_${folder})
    message(FATAL_ERROR "${folder} builds ${target} but layers.txt has no line for it")
  endif()
  if(NOT LW_LIBRARY_OF_${folder} STREQUAL target)
    message(FATAL_ERROR "${folder} builds ${target}, but layers.txt gives it ${LW_LIBRARY_OF_${folder}}")
  endif()
  get_filename_component(name "${folder}" NAME)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${name}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# lw_test_label(out): the layer label of the tests in the current folder
# under tests/ (tests/<x> stands for src/<x> or <x>), or "" for none.
function(lw_test_label out)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(best "")
  set(best_length 0)
  foreach(folder IN LISTS LW_LAYER_FOLDERS)
    foreach(candidate "src/${rel}" "${rel}")
      string(LENGTH "${folder}" length)
      if((candidate STREQUAL folder OR candidate MATCHES "^${folder}/") AND length GREATER best_length)
        set(best "${folder}")
        set(best_length ${length})
      endif()
    endforeach()
  endforeach()
  set(label "")
  if(best AND NOT LW_LABEL_OF_${best} STREQUAL "-")
    set(label "${LW_LABEL_OF_${best}}")
  endif()
  set(${out} "${label}" PARENT_SCOPE)
endfunction()
