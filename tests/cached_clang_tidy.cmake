# clang-tidy on one source file, with its result kept in CACHE_DIR under a key made of all that it
# reads: the source as the compiler preprocesses it (with comments, for NOLINT), the compile
# command, clang-tidy's version and options, and every .clang-tidy above the file. An unchanged
# key replays the stored output and status without running anything; a stored failure fails
# again.
#   cmake -DSOURCE=<file> -DBUILD_DIR=<tree with compile_commands.json> -DCACHE_DIR=<folder>
#         -P cached_clang_tidy.cmake -- <clang-tidy> <option>...
# The file is analysed as `<clang-tidy> <option>... <file>`. What g++ -E cannot show is not in
# the key: a header's lines inside #ifdef __clang__, which g++ leaves out. Remove CACHE_DIR to
# start afresh.
cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE BUILD_DIR CACHE_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "cached_clang_tidy.cmake: -D${variable}=... is missing")
  endif()
endforeach()
set(tidy)
set(after_dashes OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(after_dashes)
    list(APPEND tidy "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_dashes ON)
  endif()
endforeach()
if(NOT tidy)
  message(FATAL_ERROR "cached_clang_tidy.cmake: no clang-tidy command after --")
endif()

# The file's compile command, as CMake wrote it.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(command)
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if("${file}" STREQUAL "${SOURCE}")
    string(JSON command GET "${commands}" ${i} command)
    string(JSON directory GET "${commands}" ${i} directory)
    break()
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "${SOURCE} has no compile command in ${BUILD_DIR}/compile_commands.json")
endif()

# The same command, preprocessing only: -o and its file out, -c becomes -E -C.
separate_arguments(arguments UNIX_COMMAND "${command}")
set(preprocess)
set(skip OFF)
foreach(argument IN LISTS arguments)
  if(skip)
    set(skip OFF)
  elseif(argument STREQUAL "-o")
    set(skip ON)
  elseif(argument STREQUAL "-c")
    list(APPEND preprocess -E -C)
  else()
    list(APPEND preprocess "${argument}")
  endif()
endforeach()
execute_process(COMMAND ${preprocess} WORKING_DIRECTORY ${directory}
                RESULT_VARIABLE status OUTPUT_VARIABLE preprocessed ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "preprocessing ${SOURCE} failed (${status}):\n${error}")
endif()

list(GET tidy 0 tidy_program)
execute_process(COMMAND ${tidy_program} --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE version)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${tidy_program} --version failed (${status}): ${version}")
endif()

set(configs)
cmake_path(GET SOURCE PARENT_PATH dir)
while(TRUE)
  if(EXISTS ${dir}/.clang-tidy)
    file(READ ${dir}/.clang-tidy config)
    string(APPEND configs "${dir}/.clang-tidy:\n${config}\n")
  endif()
  cmake_path(GET dir PARENT_PATH parent)
  if(parent STREQUAL dir)
    break()
  endif()
  set(dir ${parent})
endwhile()

string(SHA256 key "version:\n${version}\noptions:\n${tidy}\ncommand:\n${directory}\n${command}\n\
configs:\n${configs}\nsource:\n${preprocessed}")
set(entry ${CACHE_DIR}/${key})

# The status file is written last, so an entry with one is whole.
if(EXISTS ${entry}.status)
  file(READ ${entry}.status status)
  message(NOTICE "Stored result (key ${key}); nothing that clang-tidy reads has changed:")
else()
  execute_process(COMMAND ${tidy} ${SOURCE} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  file(WRITE ${entry}.output "${output}")
  # A crash or a kill says so in words; only an exit status is clang-tidy's verdict.
  if(status MATCHES "^[0-9]+$")
    string(RANDOM LENGTH 12 partial)
    file(WRITE ${entry}.${partial} "${status}")
    file(RENAME ${entry}.${partial} ${entry}.status)
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${entry}.output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-tidy failed on ${SOURCE} (${status})")
endif()
