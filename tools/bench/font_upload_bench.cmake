# The font upload benchmark: a program that prints figures, not a test.
# Include this file from a CMakeLists.txt of the project, e.g. tools/:
#     include(bench/font_upload_bench.cmake)
# or, without editing the tree, configure with
#     -DCMAKE_PROJECT_Lumaport_INCLUDE=<repo>/tools/bench/font_upload_bench.cmake
# Run: <build>/font_upload_bench [RUNS]
include(${CMAKE_CURRENT_LIST_DIR}/BenchSupport.cmake)
if(NOT TARGET font_upload_bench)
    add_executable(font_upload_bench ${CMAKE_CURRENT_LIST_DIR}/font_upload_bench.cpp)
    target_link_libraries(font_upload_bench PRIVATE lumaport_core lumaport_benchsupport)
    set_target_properties(font_upload_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
