# Static analysis of the program's own code; every warning is an error (.clang-tidy, and
# cppcheck's --error-exitcode). Included from the top level once app/, sdl/, frontend/ and bench/
# are: the files analysed are their targets' sources, so a new or split file is analysed without
# an edit here.
veltrano_need_tool(CLANG_TIDY clang-tidy clang-tidy)
veltrano_need_tool(CPPCHECK cppcheck cppcheck)

# One clang-tidy per file, so that they run side by side. Each result is kept in the build tree
# under a key of all that clang-tidy reads (cached_clang_tidy.cmake), so an unchanged file is not
# analysed again.
set(analysed)
foreach(folder app sdl frontend bench)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE)
        list(APPEND analysed ${source})
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES analysed)
if(NOT analysed)
  message(FATAL_ERROR "no source files found to analyse in app/, sdl/, frontend/ or bench/")
endif()
foreach(source IN LISTS analysed)
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE name)
  add_test(NAME clang_tidy:${name}
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DCACHE_DIR=${PROJECT_BINARY_DIR}/analysis-cache
                   -P ${CMAKE_CURRENT_LIST_DIR}/cached_clang_tidy.cmake
                   -- ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet)
  set_tests_properties(clang_tidy:${name} PROPERTIES TIMEOUT 300 LABELS analysis)
endforeach()

add_test(NAME cached_clang_tidy_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/cached_clang_tidy_test.sh ${CMAKE_CXX_COMPILER}
                 ${PROJECT_BINARY_DIR})
set_tests_properties(cached_clang_tidy_test PROPERTIES TIMEOUT 60 LABELS analysis)

# CSDL's operations, and CEvents::Delay that only passes its argument on, use no state of their
# object by design: they are members of the one instance that every caller names (sdl, events).
# cppcheck 2.22 says they could be static (functionStatic); that stays their callers' choice.
add_test(NAME cppcheck COMMAND ${CPPCHECK} --std=c++17 --quiet --error-exitcode=1 --inline-suppr
         --enable=warning,style,performance,portability --suppress=missingIncludeSystem
         --suppress=normalCheckLevelMaxBranches
         --suppress=functionStatic:*/sdl/CSDL.h --suppress=functionStatic:*/sdl/CSDL.cpp
         --suppress=functionStatic:*/frontend/CEvents.h
         --suppress=functionStatic:*/frontend/CEvents.cpp
         -I ${PROJECT_SOURCE_DIR}/sdl -I ${PROJECT_SOURCE_DIR}/frontend
         ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/sdl ${PROJECT_SOURCE_DIR}/frontend
         ${PROJECT_SOURCE_DIR}/bench)
set_tests_properties(cppcheck PROPERTIES TIMEOUT 300 LABELS analysis)
