# The unit tests, built here and, for a big-endian machine, by scripts/big-endian.sh. They link
# the layer's own objects over a stand-in for the layer below (CSDL over a fake SDL, the front
# end over a recording CSDL), so each source is compiled, and analysed, once.
set(unit_dir ${CMAKE_CURRENT_LIST_DIR})
cmake_path(GET unit_dir PARENT_PATH source_root)

find_package(Threads REQUIRED)

add_library(veltrano_gtest_main STATIC ${unit_dir}/gtest_main.cpp)
target_link_libraries(veltrano_gtest_main PUBLIC GTest::gtest)

add_executable(csdl_test ${unit_dir}/csdl_test.cpp ${unit_dir}/fake_sdl.cpp
               ${unit_dir}/program.cpp $<TARGET_OBJECTS:veltrano_sdl>)
target_include_directories(csdl_test PRIVATE ${source_root}/sdl ${SDL2_INCLUDE_DIRS})
target_link_libraries(csdl_test PRIVATE veltrano_gtest_main Threads::Threads)

add_executable(frontend_test ${unit_dir}/frontend_test.cpp ${unit_dir}/recording_sdl.cpp
               $<TARGET_OBJECTS:veltrano_frontend>)
target_include_directories(frontend_test PRIVATE ${source_root}/frontend
                           ${source_root}/sdl ${SDL2_INCLUDE_DIRS})
target_link_libraries(frontend_test PRIVATE veltrano_gtest_main)

# Unit tests make no real SDL call; the driver is named all the same, so that a slip could
# never open a window.
if(NOT VELTRANO_SANITIZE)
  gtest_discover_tests(csdl_test PROPERTIES TIMEOUT 60 LABELS unit
                       ENVIRONMENT SDL_VIDEODRIVER=dummy)
  gtest_discover_tests(frontend_test PROPERTIES TIMEOUT 60 LABELS unit
                       ENVIRONMENT SDL_VIDEODRIVER=dummy)
  # A filtered run that would check nothing fails, as must a renamed test's old filter.
  add_test(NAME filter_that_matches_no_test_fails COMMAND frontend_test
           --gtest_filter=NoSuchSuite.NoSuchTest)
  add_test(NAME filter_with_a_pattern_that_matches_no_test_fails COMMAND frontend_test
           --gtest_filter=CColorTest.*:NoSuchSuite.*)
  set_tests_properties(filter_that_matches_no_test_fails
                       filter_with_a_pattern_that_matches_no_test_fails
                       PROPERTIES WILL_FAIL TRUE TIMEOUT 60 LABELS unit)
endif()
