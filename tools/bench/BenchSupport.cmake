# What the benchmarks share (BenchSupport.h), with the tests' pseudo-terminal
# pair as the chip's line. Included by tools/bench/CMakeLists.txt and by
# font_upload_bench.cmake, which may also be included on its own.
if(NOT TARGET lumaport_benchsupport)
    add_library(lumaport_benchsupport STATIC
        ${CMAKE_CURRENT_LIST_DIR}/BenchSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchSupport.h
        ${PROJECT_SOURCE_DIR}/tests/support/PtyPair.cpp ${PROJECT_SOURCE_DIR}/tests/support/PtyPair.h)
    target_include_directories(lumaport_benchsupport PUBLIC
        ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(lumaport_benchsupport PUBLIC Qt6::Core util)
endif()
