# Static analysis of the program's own code; every warning is an error (.clang-tidy, and
# cppcheck's --error-exitcode). Included from the top level once app/, sdl/, frontend/ and bench/
# are: the files analysed are their targets' sources, so a new or split file is analysed without
# an edit here.
veltrano_need_tool(CLANG_TIDY clang-tidy clang-tidy)
veltrano_need_tool(CPPCHECK cppcheck cppcheck)

# clang-tidy runs as each file of the targets in app/, sdl/, frontend/ and bench/ is compiled
# (CXX_CLANG_TIDY): the build itself skips an unchanged file, and a finding fails the build with
# clang-tidy's output. The tree built with the sanitizers leaves it off, so that it does not
# analyse the same files again.
# Beyond the file and its headers, an object depends on every .clang-tidy above the file, and on
# clang-tidy's version, written at configure time (./test.sh configures on every run) and only
# when it changes: new checks or a new clang-tidy analyse every file again.
execute_process(COMMAND ${CLANG_TIDY} --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE version)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLANG_TIDY} --version failed (${status}): ${version}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/clang-tidy-version.txt CONTENT "${version}")
set(analysed)
foreach(folder app sdl frontend bench)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY CXX_CLANG_TIDY ${CLANG_TIDY} --quiet)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE)
      set(inputs ${PROJECT_BINARY_DIR}/clang-tidy-version.txt)
      cmake_path(GET source PARENT_PATH dir)
      while(TRUE)
        if(EXISTS ${dir}/.clang-tidy)
          list(APPEND inputs ${dir}/.clang-tidy)
        endif()
        cmake_path(GET dir PARENT_PATH parent)
        if(parent STREQUAL dir)
          break()
        endif()
        set(dir ${parent})
      endwhile()
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
                   ${inputs})
      list(APPEND analysed ${source})
    endforeach()
  endforeach()
endforeach()
if(NOT analysed)
  message(FATAL_ERROR "no source files found to analyse in app/, sdl/, frontend/ or bench/")
endif()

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
