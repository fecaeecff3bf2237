# The log tally benchmark: bench/log_bench.sh BUILD_DIR [SIZE_MB]
add_executable(make_log ${CMAKE_CURRENT_SOURCE_DIR}/make_log.cpp)
add_executable(line_floor ${CMAKE_CURRENT_SOURCE_DIR}/line_floor.cpp)
